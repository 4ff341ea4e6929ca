#pragma once

#include <memory>
#include <string>

#include "shell/plugin.hpp"
#include "shell/single_instance.hpp"

namespace installer::shell {

// Keeps one installer running per bundle identifier (per user and data
// folder, so separate profiles run side by side). A later launch hands
// its arguments over (they are ignored) and ends with status 0 while the
// application is being built; the running window then comes forward.
class SingleInstancePlugin final : public Plugin {
public:
    explicit SingleInstancePlugin(std::string identifier) : identifier_(std::move(identifier)) {}
    void set_up(ShellServices& services) override;

private:
    std::string identifier_;
    std::unique_ptr<SingleInstanceGuard> guard_;
};

}  // namespace installer::shell
