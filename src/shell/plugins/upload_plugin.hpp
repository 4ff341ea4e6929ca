#pragma once

#include "shell/plugin.hpp"

namespace installer::shell {

// Sends a file to a URL, or saves a URL to a file, on the task runtime,
// with progress messages on the page's channel when it passes one.
class UploadPlugin final : public Plugin {
public:
    std::vector<PluginOperation> operations() override;

private:
    void transfer(const PluginCall& call, bool upload);
};

}  // namespace installer::shell
