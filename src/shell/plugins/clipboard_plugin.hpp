#pragma once

#include "shell/plugin.hpp"

namespace installer::shell {

// Writing text to the system clipboard.
class ClipboardPlugin final : public Plugin {
public:
    std::vector<PluginOperation> operations() override;
};

}  // namespace installer::shell
