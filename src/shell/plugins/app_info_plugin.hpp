#pragma once

#include "shell/plugin.hpp"

namespace installer::shell {

// The application's name, version and identity, as the page asks for them.
class AppInfoPlugin final : public Plugin {
public:
    std::vector<PluginOperation> operations() override;
};

}  // namespace installer::shell
