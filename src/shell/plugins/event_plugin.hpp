#pragma once

#include "shell/plugin.hpp"

namespace installer::shell {

// Page events: the page keeps its listeners itself; emitting from the page
// reaches the listeners of the (one) window's page.
class EventPlugin final : public Plugin {
public:
    std::vector<PluginOperation> operations() override;
};

}  // namespace installer::shell
