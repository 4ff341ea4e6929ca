#pragma once

// What a native command reaches of the running shell: its folders, the
// page's channels and the shared task runtime.

#include <memory>

#include "commands/command_call.hpp"
#include "shell/channel_hub.hpp"
#include "shell/path_service.hpp"

namespace installer::shell {

class ShellCallContext final : public commands::CallContext, public std::enable_shared_from_this<ShellCallContext> {
public:
    ShellCallContext(const PathService& paths, std::shared_ptr<ChannelHub> channels);

    std::optional<std::filesystem::path> home_dir() const override { return paths_.home_dir(); }
    std::optional<std::filesystem::path> data_dir() const override { return paths_.data_dir(); }
    std::optional<std::filesystem::path> cache_dir() const override { return paths_.cache_dir(); }
    std::shared_ptr<commands::ChannelSender> channel(const commands::Json& reference) override {
        return channels_->sender(reference);
    }
    platform::TaskRunner& runtime() override;
    commands::WrittenDigests& written_digests() override { return written_digests_; }
    commands::ReleaseTrust& release_trust() override { return release_trust_; }
    platform::SystemSnapshots& system_snapshots() override { return system_snapshots_; }
    commands::InstalledBundle& installed_bundle() override { return installed_bundle_; }

    // Main thread, as a call arrives: the same context, but its channels
    // belong to the page shown now, even when the call runs after that page
    // has gone and another has loaded.
    std::shared_ptr<commands::CallContext> for_page_shown_now();

private:
    class PageContext;

    PathService paths_;  // a copy: tasks may outlive the shell's own
    std::shared_ptr<ChannelHub> channels_;
    commands::WrittenDigests written_digests_;
    commands::ReleaseTrust release_trust_;
    platform::SystemSnapshots system_snapshots_;
    commands::InstalledBundle installed_bundle_;
};

}  // namespace installer::shell
