#pragma once

#include "shell/plugin.hpp"

namespace installer::shell {

// Writing text to the system clipboard.
class ClipboardPlugin final : public Plugin {
public:
    std::vector<std::string> spaces() const override { return {"clipboard"}; }
    bool handle(std::string_view space, PluginCall call) override;
};

}  // namespace installer::shell
