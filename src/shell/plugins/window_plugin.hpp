#pragma once

#include "shell/plugin.hpp"

namespace installer::shell {

// Window operations for the page's own window ("main"). A close
// request goes to the page first: its handlers decide, and the page destroys
// the window when none cancels; with no handler the window is destroyed.
class WindowPlugin final : public Plugin {
public:
    std::vector<PluginOperation> operations() override;
};

}  // namespace installer::shell
