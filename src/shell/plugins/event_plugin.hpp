#pragma once

#include "shell/plugin.hpp"

namespace installer::shell {

// Page events: the page keeps its listeners itself; emitting from the page
// reaches the listeners of the (one) window's page.
class EventPlugin final : public Plugin {
public:
    std::vector<std::string> spaces() const override { return {"event"}; }
    bool handle(std::string_view space, PluginCall call) override;
};

}  // namespace installer::shell
