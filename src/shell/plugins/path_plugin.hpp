#pragma once

#include "shell/plugin.hpp"

namespace installer::shell {

// The path service for the page: its folders by name, and joining paths.
class PathPlugin final : public Plugin {
public:
    std::vector<PluginOperation> operations() override;
};

}  // namespace installer::shell
