/*
 * Turns a call's JSON arguments into typed values before a command uses them. read_arguments walks
 * the specs in order, has read_one check and convert each value, and stores the results by key,
 * stopping at the first failure. The accessors then fetch a value through at and unpack the type
 * its spec gave it, so the accessor a command calls must match the spec.
 */
#include "commands/arguments.hpp"

#include <stdexcept>

namespace installer::commands {
namespace {

// Signed, unsigned and floating-point values all reach the default.
std::string_view json_kind(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::string: return "a string";
        case Json::value_t::array: return "an array";
        case Json::value_t::object: return "an object";
        case Json::value_t::discarded: return "nothing";
        default: return "a number";
    }
}

// A call without its url reads: invalid args `url` for command `download`: missing required key
// url.
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

platform::Failure type_mismatch(const Json& value, std::string_view expected) {
    return platform::Failure{"invalid type: " + std::string(json_kind(value)) + ", expected " + std::string(expected)};
}

// One argument's value, or the reason it cannot be read.
platform::Outcome<Arguments::Value> read_one(const ArgSpec& spec, const Json* value, CallContext& context) {
    const bool absent = value == nullptr || value->is_null();
    const bool optional = spec.type == ArgType::OptionalText || spec.type == ArgType::OptionalBoolean;
    // The empty Value holds monostate, which the optional accessors turn into nullopt.
    if (absent && optional) return Arguments::Value{};
    if (absent && spec.type == ArgType::OptionalHeaderMap) return Arguments::Value{HeaderList{}};
    // A required key that is present but null passes this line and fails its type check instead,
    // for example as "invalid type: null, expected a string".
    if (value == nullptr) return platform::Failure{"missing required key " + std::string(spec.key)};

    switch (spec.type) {
        case ArgType::Text:
        case ArgType::OptionalText:
            if (!value->is_string()) return type_mismatch(*value, "a string");
            return Arguments::Value{value->get<std::string>()};
        case ArgType::OptionalBoolean:
            if (!value->is_boolean()) return type_mismatch(*value, "a boolean");
            return Arguments::Value{value->get<bool>()};
        case ArgType::HeaderMap:
        case ArgType::OptionalHeaderMap: {
            if (!value->is_object()) return type_mismatch(*value, "a map of header names to values");
            HeaderList headers;
            for (const auto& [name, header_value] : value->items()) {
                // One value that is not a string rejects the whole map.
                if (!header_value.is_string()) return type_mismatch(header_value, "a string header value");
                headers.emplace_back(name, header_value.get<std::string>());
            }
            return Arguments::Value{std::move(headers)};
        }
        case ArgType::Channel: {
            auto sender = context.channel(*value);
            if (!sender) return type_mismatch(*value, "a channel");
            return Arguments::Value{std::move(sender)};
        }
    }
    return platform::Failure{"unknown argument type"};
}

}  // namespace

platform::Outcome<Arguments> read_arguments(std::string_view command, std::span<const ArgSpec> specs, const Json& args,
                                            CallContext& context) {
    Arguments arguments;
    // Only keys named in the specs are looked up, so extra keys in args are ignored.
    for (const auto& spec : specs) {
        const Json* value = nullptr;
        // When args is not an object, each key counts as missing. A command with no arguments, or
        // only optional ones, therefore still succeeds.
        if (args.is_object()) {
            auto found = args.find(spec.key);
            if (found != args.end()) value = &*found;
        }
        auto read = read_one(spec, value, context);
        if (!read) return platform::Failure{argument_error(command, spec.key, read.failure().text)};
        arguments.set(spec.key, std::move(read).value());
    }
    return arguments;
}

// A key that was never set is a mismatch between a command and its table entry, not bad page
// input, so it throws rather than returning a Failure.
const Arguments::Value& Arguments::at(std::string_view key) const {
    auto found = values_.find(key);
    if (found == values_.end()) throw std::logic_error("argument not in the command table: " + std::string(key));
    return found->second;
}

// The reference points into this object and must not outlive it. std::get throws if the key was
// read as another type.
const std::string& Arguments::text(std::string_view key) const { return std::get<std::string>(at(key)); }

std::optional<std::string> Arguments::optional_text(std::string_view key) const {
    const auto& value = at(key);
    if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
    return std::get<std::string>(value);
}

std::optional<bool> Arguments::optional_boolean(std::string_view key) const {
    const auto& value = at(key);
    if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
    return std::get<bool>(value);
}

const HeaderList& Arguments::headers(std::string_view key) const { return std::get<HeaderList>(at(key)); }

std::shared_ptr<ChannelSender> Arguments::channel(std::string_view key) const {
    return std::get<std::shared_ptr<ChannelSender>>(at(key));
}

}  // namespace installer::commands
