#pragma once

// What each window's page may ask of the shell, as data: checked before any
// command or plug-in operation runs.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/outcome.hpp"

namespace installer::shell {

// Where the pages that may call the shell come from: the stored pages.
struct PageOrigin {
    std::string_view scheme;
    std::string_view host;
};

// What the arguments of a granted call may reach. The grant names the
// call; its scope is checked natively where the call runs, before anything
// is touched.
struct CallScope {
    std::string_view call;
    std::string_view reaches;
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
    // The granted calls whose arguments name a path, a host or a program.
    std::span<const CallScope> scopes;
};

// The rules of the one window this application declares.
const WindowAccess& main_window_access();

// The origins (scheme://host[:port]) of the build settings' servers: the
// update servers, the clock's server, analytics and feedback. The only ones
// the page's HTTP client may reach.
std::vector<std::string> http_origins();

// The product's sites (the official one and each language's): the only
// places whose pages the page may have opened in the browser.
std::vector<std::string> product_sites();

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

// Whether the http(s) URL is on one of the origins, and why not. A port
// left out is the scheme's own.
platform::Outcome<void> check_url(std::span<const std::string> origins, std::string_view url);

// Whether the URL is an http(s) address on one of the sites (origin, and
// below the site's path when it has one), and why not.
platform::Outcome<void> check_site_url(std::span<const std::string> sites, std::string_view url);

// The methods the page's requests use.
platform::Outcome<void> check_http_method(std::string_view method);

}  // namespace installer::shell
