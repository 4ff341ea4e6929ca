#pragma once

// Reading a call's arguments by key, in the order the command table gives,
// with the first missing or mistyped key rejecting the whole call.

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "commands/command_call.hpp"
#include "platform/outcome.hpp"

namespace installer::commands {

// An optional header map left out, or null, reads as no headers.
enum class ArgType { Text, OptionalText, OptionalBoolean, HeaderMap, OptionalHeaderMap, Channel };

struct ArgSpec {
    std::string_view key;
    ArgType type;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

class Arguments {
public:
    using Value = std::variant<std::monostate, std::string, bool, HeaderList, std::shared_ptr<ChannelSender>>;

    const std::string& text(std::string_view key) const;
    std::optional<std::string> optional_text(std::string_view key) const;
    std::optional<bool> optional_boolean(std::string_view key) const;
    const HeaderList& headers(std::string_view key) const;
    std::shared_ptr<ChannelSender> channel(std::string_view key) const;

    void set(std::string_view key, Value value) { values_[std::string(key)] = std::move(value); }

private:
    const Value& at(std::string_view key) const;
    std::map<std::string, Value, std::less<>> values_;
};

// Either every argument read, or the argument error text naming the key and
// the command (the keys after the failing one are not read).
platform::Outcome<Arguments> read_arguments(std::string_view command, std::span<const ArgSpec> specs, const Json& args,
                                            CallContext& context);

}  // namespace installer::commands
