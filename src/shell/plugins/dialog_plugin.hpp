#pragma once

#include "shell/plugin.hpp"

namespace installer::shell {

// Native message, question and file dialogs for the page.
class DialogPlugin final : public Plugin {
public:
    std::vector<std::string> spaces() const override { return {"dialog"}; }
    bool handle(std::string_view space, PluginCall call) override;
};

}  // namespace installer::shell
