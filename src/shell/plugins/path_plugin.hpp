#pragma once

#include "shell/plugin.hpp"

namespace installer::shell {

// The path service for the page: well-known folders and path arithmetic.
class PathPlugin final : public Plugin {
public:
    std::vector<PluginOperation> operations() override;
};

}  // namespace installer::shell
