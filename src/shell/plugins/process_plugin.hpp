#pragma once

#include "shell/plugin.hpp"

namespace installer::shell {

// Runs programs and collects their output, and opens paths and links with
// the desktop's default handler. Both run on the task runtime, so a slow
// program never holds up the window.
class ProcessPlugin final : public Plugin {
public:
    std::vector<std::string> spaces() const override { return {"process", "opener"}; }
    bool handle(std::string_view space, PluginCall call) override;
};

}  // namespace installer::shell
