/*
 * Gives native commands their view of the shell. One ShellCallContext holds the state shared by
 * all calls, and for_page_shown_now wraps it in a PageContext that fixes the page number and
 * forwards the rest. Release trust is set up once, in the constructor, from the build settings.
 */
#include "shell/shell_call_context.hpp"

#include <iostream>

#include "build_settings.hpp"
#include "platform/task_runtime.hpp"

namespace installer::shell {
namespace {

// Keys are copied as they are configured; those that cannot be used are reported by the
// constructor.
commands::TrustPolicy policy_from_settings() {
    commands::TrustPolicy policy{.public_keys = {},
                                 .product = std::string(settings::BUNDLE_IDENTIFIER),
                                 .minimum_version = std::string(settings::RELEASE_MINIMUM_VERSION)};
    for (const auto key : settings::RELEASE_PUBLIC_KEYS) policy.public_keys.emplace_back(key);
    return policy;
}

}  // namespace

ShellCallContext::ShellCallContext(const PathService& paths, std::shared_ptr<ChannelHub> channels)
    : paths_(paths), channels_(std::move(channels)), release_trust_(policy_from_settings()) {
    if (!release_trust_.enforced()) {
        std::cout << "warning: release_public_keys is empty, so release descriptions are taken without a signature"
                  << std::endl;
    }
    // An unusable key is only printed; construction goes on with the others.
    for (const auto& key : release_trust_.unusable_keys()) {
        std::cout << "release_public_keys: \"" << key << "\" is not a minisign public key and is left out" << std::endl;
    }
}

platform::TaskRunner& ShellCallContext::runtime() { return platform::TaskRuntime::shared(); }

// Shares ownership of the shell's context, so a call still running in a task keeps the folders,
// digests and trust it refers to alive.
class ShellCallContext::PageContext final : public commands::CallContext {
public:
    PageContext(std::shared_ptr<ShellCallContext> shell, std::uint64_t page) : shell_(std::move(shell)), page_(page) {}

    std::optional<std::filesystem::path> home_dir() const override { return shell_->home_dir(); }
    std::optional<std::filesystem::path> data_dir() const override { return shell_->data_dir(); }
    std::optional<std::filesystem::path> cache_dir() const override { return shell_->cache_dir(); }
    std::shared_ptr<commands::ChannelSender> channel(const commands::Json& reference) override {
        // Passing the stored page number ties the sender to the page that made the call, whichever
        // page is shown by now.
        return shell_->channels_->sender(reference, page_);
    }
    platform::TaskRunner& runtime() override { return shell_->runtime(); }
    commands::WrittenDigests& written_digests() override { return shell_->written_digests(); }
    commands::ReleaseTrust& release_trust() override { return shell_->release_trust(); }
    platform::SystemSnapshots& system_snapshots() override { return shell_->system_snapshots(); }
    commands::InstalledBundle& installed_bundle() override { return shell_->installed_bundle(); }

private:
    std::shared_ptr<ShellCallContext> shell_;
    std::uint64_t page_;
};

std::shared_ptr<commands::CallContext> ShellCallContext::for_page_shown_now() {
    // shared_from_this needs a context already owned by a shared_ptr, as ShellCore creates it;
    // otherwise it throws.
    return std::make_shared<PageContext>(shared_from_this(), channels_->page());
}

}  // namespace installer::shell
