#pragma once

#include "shell/plugin.hpp"

namespace installer::shell {

// Native message, question and file dialogs for the page.
class DialogPlugin final : public Plugin {
public:
    std::vector<PluginOperation> operations() override;
};

}  // namespace installer::shell
