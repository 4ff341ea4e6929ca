#pragma once

// A call context for commands run without a window: paths point where the
// test says, tasks run at once on the calling thread, channels record.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_call.hpp"
#include "commands/dispatcher.hpp"

namespace installer::testing {

using commands::Json;

class ImmediateRunner final : public platform::TaskRunner {
public:
    void spawn(std::function<void()> task) override { task(); }
};

class RecordingChannel final : public commands::ChannelSender {
public:
    bool send(const Json& message) override {
        std::lock_guard lock(mutex);
        messages.push_back(message);
        return deliverable;
    }
    std::mutex mutex;
    std::vector<Json> messages;
    bool deliverable = true;
};

class TestContext final : public commands::CallContext {
public:
    // Without keys, as every suite but the release checks wants it.
    explicit TestContext(const commands::TrustPolicy& policy = {}) : trust(policy) {}

    std::optional<std::filesystem::path> home, data, cache;
    std::shared_ptr<RecordingChannel> recorder = std::make_shared<RecordingChannel>();
    ImmediateRunner runner;
    commands::WrittenDigests digests;
    commands::ReleaseTrust trust;
    platform::SystemSnapshots snapshots;
    commands::InstalledBundle installed;
    // Unset: the download folder in `cache`, and the build's update servers.
    std::optional<std::filesystem::path> downloads;
    std::optional<std::vector<std::string>> servers;

    std::optional<std::filesystem::path> home_dir() const override { return home; }
    std::optional<std::filesystem::path> data_dir() const override { return data; }
    std::optional<std::filesystem::path> cache_dir() const override { return cache; }
    std::shared_ptr<commands::ChannelSender> channel(const Json& reference) override {
        if (reference.is_object() && reference.contains("__channel__")) return recorder;
        return nullptr;
    }
    platform::TaskRunner& runtime() override { return runner; }
    commands::WrittenDigests& written_digests() override { return digests; }
    commands::ReleaseTrust& release_trust() override { return trust; }
    platform::SystemSnapshots& system_snapshots() override { return snapshots; }
    commands::InstalledBundle& installed_bundle() override { return installed; }
    std::optional<std::filesystem::path> download_folder() const override {
        return downloads ? downloads : CallContext::download_folder();
    }
    std::vector<std::string> update_servers() const override {
        return servers ? *servers : CallContext::update_servers();
    }
};

// The envelope of a rejected call as the page receives it: the failure's
// kind and its text.
inline Json rejected_with(const std::string& text, const std::string& kind = "plain") {
    return {{"err", {{"kind", kind}, {"text", text}}}};
}

// The text of a rejection envelope; empty for any other.
inline std::string rejection_text(const Json& envelope) {
    const auto err = envelope.find("err");
    return err != envelope.end() && err->is_object() ? err->value("text", "") : std::string();
}

// The text of a rejected answer; empty for a resolved one.
inline std::string rejection_text(const std::optional<commands::Answer>& answer) {
    return answer && !answer->ok() ? answer->failure_text() : std::string();
}

// Runs one call through the dispatcher and hands back its answer; nullopt
// when the dispatcher did not take the call.
inline std::optional<commands::Answer> call(const std::string& name, const Json& args,
                                            std::shared_ptr<TestContext> context = std::make_shared<TestContext>()) {
    std::optional<commands::Answer> answer;
    const bool handled = commands::dispatch(name, args, context, [&](commands::Answer a) { answer = std::move(a); });
    if (!handled) return std::nullopt;
    return answer;
}

}  // namespace installer::testing
