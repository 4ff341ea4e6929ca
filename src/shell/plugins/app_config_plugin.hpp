#pragma once

#include "shell/page_scripts.hpp"
#include "shell/plugin.hpp"

namespace installer::shell {

// The program's own plug-in: no operations and no state; it carries the
// start-up script that fixes the page's platform switch.
class AppConfigPlugin final : public Plugin {
public:
    std::vector<std::string> page_scripts() const override { return {std::string(STARTUP_SCRIPT)}; }
};

}  // namespace installer::shell
