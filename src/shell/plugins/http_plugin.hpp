#pragma once

#include "shell/plugin.hpp"

namespace installer::shell {

// The page's HTTP client: requests through libcurl on the task runtime,
// each with its own proxy setting, limited to the allowed URL patterns.
class HttpPlugin final : public Plugin {
public:
    std::vector<PluginOperation> operations() override;

private:
    void fetch(const PluginCall& call);
};

}  // namespace installer::shell
