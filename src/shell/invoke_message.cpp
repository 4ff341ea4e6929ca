#include "shell/invoke_message.hpp"

#include <string>

namespace installer::shell {

platform::Outcome<InvokeMessage> parse_invoke_message(std::string_view text) {
    // Copying or writing out a value goes down it recursively, so a message
    // nested deeper than any the page sends is refused while it is read, and
    // the parts past the limit are never built.
    bool too_deep = false;
    const Json::parser_callback_t watch_depth = [&too_deep](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= invoke_message_depth_limit) {
            too_deep = true;
        }
        return !too_deep;
    };
    const Json message = Json::parse(text, watch_depth, false);
    if (too_deep) {
        return platform::Failure{"invalid invoke message: nested deeper than " +
                                 std::to_string(invoke_message_depth_limit) + " levels"};
    }
    if (message.is_discarded() || !message.is_object()) {
        return platform::Failure{"invalid invoke message: not a JSON object"};
    }
    const auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) return platform::Failure{"invalid invoke message: no command name"};
    Json args = Json::object();
    if (const auto found = message.find("args"); found != message.end() && !found->is_null()) {
        if (!found->is_object()) return platform::Failure{"invalid invoke message: args must be an object"};
        args = *found;
    }
    return InvokeMessage{cmd->get<std::string>(), std::move(args)};
}

std::string envelope_text(const commands::Answer& answer) {
    // value_text(), not value(): records such as get_system_info's keep their key order.
    return std::string(answer.ok() ? R"({"ok":)" : R"({"err":)") + answer.value_text() + "}";
}

}  // namespace installer::shell
