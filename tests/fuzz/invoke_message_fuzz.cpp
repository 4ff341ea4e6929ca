// A message the page posts: read as an invoke message, its arguments read
// as a command would read them, and the envelope that answers it.

#include <cstdlib>
#include <memory>

#include "commands/arguments.hpp"
#include "fuzz_support.hpp"
#include "shell/channel_hub.hpp"
#include "shell/invoke_message.hpp"

using namespace installer;

namespace {

class IdleMainThread final : public shell::MainThreadQueue {
public:
    void post(std::function<void()>) override {}
    void post_when_idle(std::function<void()>) override {}
    void post_when_idle_after(std::chrono::milliseconds, std::function<void()>) override {}
};

// Only channels are reached while arguments are read.
class ArgumentContext final : public commands::CallContext {
public:
    std::optional<std::filesystem::path> home_dir() const override { return std::nullopt; }
    std::optional<std::filesystem::path> data_dir() const override { return std::nullopt; }
    std::optional<std::filesystem::path> cache_dir() const override { return std::nullopt; }
    std::shared_ptr<commands::ChannelSender> channel(const commands::Json& reference) override {
        return hub_->sender(reference);
    }
    platform::TaskRunner& runtime() override { std::abort(); }
    commands::WrittenDigests& written_digests() override { std::abort(); }
    commands::ReleaseTrust& release_trust() override { std::abort(); }
    platform::SystemSnapshots& system_snapshots() override { std::abort(); }
    commands::InstalledBundle& installed_bundle() override { std::abort(); }

private:
    std::shared_ptr<shell::ChannelHub> hub_ =
        shell::ChannelHub::create(std::make_shared<IdleMainThread>(), [](const std::string&) {});
};

// One key of every kind a command reads.
constexpr commands::ArgSpec argument_kinds[] = {
    {"path", commands::ArgType::Text},
    {"body", commands::ArgType::OptionalText},
    {"noProxy", commands::ArgType::OptionalBoolean},
    {"headers", commands::ArgType::HeaderMap},
    {"onProgress", commands::ArgType::Channel},
};

// The page parses every envelope: it must be JSON, one object with one key.
void check_envelope(const commands::Answer& answer) {
    const auto text = shell::envelope_text(answer);
    const auto envelope = commands::Json::parse(text, nullptr, false);
    FUZZ_PROPERTY(!envelope.is_discarded());
    FUZZ_PROPERTY(envelope.is_object() && envelope.size() == 1);
    FUZZ_PROPERTY(envelope.contains(answer.ok() ? "ok" : "err"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ArgumentContext context;
    const auto message = shell::parse_invoke_message(fuzz::text_of(data, size));
    if (!message) {
        check_envelope(commands::Answer::reject(message.failure()));
        return 0;
    }
    FUZZ_PROPERTY(message->args.is_object());
    // Every key in the message's order as well, so any value meets every reader.
    for (const auto& spec : argument_kinds) {
        const commands::ArgSpec one[] = {spec};
        const auto read = commands::read_arguments(message->cmd, one, message->args, context);
        check_envelope(read ? commands::Answer::resolve(message->args) : commands::Answer::reject(read.failure()));
    }
    for (const auto& [key, value] : message->args.items()) {
        for (const auto& spec : argument_kinds) {
            const commands::ArgSpec renamed[] = {{key, spec.type}};
            const auto read = commands::read_arguments(message->cmd, renamed, message->args, context);
            check_envelope(read ? commands::Answer::resolve(value) : commands::Answer::reject(read.failure()));
        }
    }
    return 0;
}
