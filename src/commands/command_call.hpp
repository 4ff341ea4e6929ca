#pragma once

// What a native command sees of one page call: its arguments, the running
// application (paths, channels, runtime) and the means to answer once.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/failure_kind_names.hpp"
#include "commands/release_trust.hpp"
#include "commands/written_digests.hpp"
#include "platform/system_snapshot.hpp"
#include "platform/task_runner.hpp"

namespace installer::commands {

using Json = nlohmann::json;

// A command's outcome: a JSON value that resolves the page's promise, or a
// failure that rejects it, sent as {"kind", "text"}: the page answers the
// kind, and shows or reports the text.
class Answer {
public:
    static Answer resolve(Json value = nullptr) { return Answer(true, std::move(value)); }
    static Answer reject(const platform::Failure& failure) {
        return Answer(false, Json{{"kind", failure_kind_name(failure.kind)}, {"text", failure.text}});
    }
    // A record whose keys must reach the page in the order written (Json
    // sorts them): value() gives it as Json, value_text() in that order.
    static Answer resolve_ordered(const nlohmann::ordered_json& value) {
        auto text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
        Answer answer(true, Json::parse(text));
        answer.ordered_text_ = std::move(text);
        return answer;
    }

    bool ok() const { return ok_; }
    const Json& value() const { return value_; }
    // A rejection's text and kind name; empty for a resolution.
    std::string failure_text() const { return ok_ ? std::string() : value_.at("text").get<std::string>(); }
    std::string failure_kind() const { return ok_ ? std::string() : value_.at("kind").get<std::string>(); }
    // The value as JSON text, as it goes to the page.
    // Bytes that are not UTF-8 become U+FFFD rather than failing the answer.
    std::string value_text() const {
        return ordered_text_ ? *ordered_text_ : value_.dump(-1, ' ', false, Json::error_handler_t::replace);
    }

private:
    Answer(bool ok, Json value) : ok_(ok), value_(std::move(value)) {}
    bool ok_;
    Json value_;
    std::optional<std::string> ordered_text_;
};

// Answers one call; callable from any thread, exactly once.
using Responder = std::function<void(Answer)>;

// Posts messages to one page channel, in the order sent. Thread-safe.
class ChannelSender {
public:
    virtual ~ChannelSender() = default;
    // False when the message could not be delivered (the page has gone).
    virtual bool send(const Json& message) = 0;
};

// The application bundle `install_mac` put in place in this run: the only
// one the page may have started. Thread-safe.
class InstalledBundle {
public:
    void remember(std::string path) {
        std::lock_guard lock(mutex_);
        path_ = std::move(path);
    }
    bool is(std::string_view path) const {
        std::lock_guard lock(mutex_);
        return path_ && *path_ == path;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> path_;
};

// What a command may reach of the running application.
class CallContext {
public:
    virtual ~CallContext() = default;
    virtual std::optional<std::filesystem::path> home_dir() const = 0;
    virtual std::optional<std::filesystem::path> data_dir() const = 0;
    virtual std::optional<std::filesystem::path> cache_dir() const = 0;
    // A sender for a channel reference the page passed as an argument
    // ({"__channel__": id}); null when the value is not one.
    virtual std::shared_ptr<ChannelSender> channel(const Json& reference) = 0;
    virtual platform::TaskRunner& runtime() = 0;
    // Shared by every call of one application, so a check can use what the
    // download that wrote the file learnt.
    virtual WrittenDigests& written_digests() = 0;
    // Shared by every call of one application: the release whose signed
    // description the download, the check and the installation must match.
    virtual ReleaseTrust& release_trust() = 0;
    // Shared by every call of one application: the machine's snapshots.
    virtual platform::SystemSnapshots& system_snapshots() = 0;
    // Shared by every call of one application.
    virtual InstalledBundle& installed_bundle() = 0;
    // The installer's own download folder in the cache folder: the only
    // place the page's file calls reach.
    virtual std::optional<std::filesystem::path> download_folder() const;
    // The update servers' base addresses: the only places a package comes from.
    virtual std::vector<std::string> update_servers() const;
};

}  // namespace installer::commands
