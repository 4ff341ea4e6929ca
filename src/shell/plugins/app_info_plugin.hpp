#pragma once

#include "shell/plugin.hpp"

namespace installer::shell {

// The application's version, as the page shows it.
class AppInfoPlugin final : public Plugin {
public:
    std::vector<PluginOperation> operations() override;
};

}  // namespace installer::shell
