#pragma once

// What each window's page may ask of the shell, as data: checked before any
// command or plug-in operation runs.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/outcome.hpp"

namespace installer::shell {

// Where the pages that may call the shell come from: the stored pages.
struct PageOrigin {
    std::string_view scheme;
    std::string_view host;
};

struct WindowAccess {
    std::string_view window_label;
    // The only origin the window shows and the only one whose main frame is
    // heard: a page from anywhere else must never reach a native operation.
    PageOrigin page_origin;
    // Bare command names the page may have the command dispatcher run.
    std::span<const std::string_view> app_commands;
    // "plugin:<name>|<operation>" entries the page may call.
    std::span<const std::string_view> plugin_operations;
};

// The rules of the one window this application declares.
const WindowAccess& main_window_access();

// URLs the page's HTTP client may reach: scheme://host[:port]/path patterns
// where "*" matches any run of characters within its part.
std::span<const std::string_view> http_url_patterns();

// Who posted a script message, as the web engine tells it.
struct MessageSender {
    bool main_frame;  // the main frame's post function was called
    std::string uri;  // that frame's document address
    // Frames in the page besides the main one when the call was made: while
    // there are any, the caller of the main frame's function may be one of them.
    unsigned other_frames = 0;
};

// Whether `uri` belongs to the window's page origin (scheme and host, no port).
bool is_page_origin(const WindowAccess& access, std::string_view uri);

// Whether the sender may be heard at all, and why not. Checked before the
// message is read.
platform::Outcome<void> check_sender(const WindowAccess& access, const MessageSender& sender);

// Whether `command` may run from that window, and why not.
platform::Outcome<void> check_command(const WindowAccess& access, std::string_view command);

// Whether the URL matches one of the patterns, and why not.
platform::Outcome<void> check_url(std::span<const std::string_view> patterns, std::string_view url);

}  // namespace installer::shell
