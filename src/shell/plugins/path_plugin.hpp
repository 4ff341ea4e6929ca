#pragma once

#include "shell/plugin.hpp"

namespace installer::shell {

// The path service for the page: well-known folders and path arithmetic.
class PathPlugin final : public Plugin {
public:
    std::vector<std::string> spaces() const override { return {"path"}; }
    bool handle(std::string_view space, PluginCall call) override;
};

}  // namespace installer::shell
