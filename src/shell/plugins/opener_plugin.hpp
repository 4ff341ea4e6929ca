#pragma once

#include <chrono>
#include <memory>

#include "shell/pending_launches.hpp"
#include "shell/plugin.hpp"

namespace installer::shell {

// Opens links in the user's browser, with the desktop's default handler, on
// the task runtime, so a slow handler never holds up the window.
class OpenerPlugin final : public Plugin {
public:
    std::vector<PluginOperation> operations() override;
    // Holds the process back until the asked-for launches have started, as
    // long as a user would not notice the wait.
    void finish() override;

private:
    static constexpr std::chrono::seconds LAUNCH_START_LIMIT{2};
    std::shared_ptr<PendingLaunches> launches_ = std::make_shared<PendingLaunches>();
};

}  // namespace installer::shell
