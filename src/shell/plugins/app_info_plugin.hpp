#pragma once

#include "shell/plugin.hpp"

namespace installer::shell {

// The application's name, version and identity, as the page asks for them.
class AppInfoPlugin final : public Plugin {
public:
    std::vector<std::string> spaces() const override { return {"app"}; }
    bool handle(std::string_view space, PluginCall call) override;
};

}  // namespace installer::shell
