#include "shell/access_rules.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "shell/stored_pages.hpp"

namespace installer::shell {
namespace {

// Exactly what the installer's pages call, named one by one: a script that
// gets into the page can do no more than the page itself. The page declares
// the same list (web/src/shell/commands.ts); a test holds the two together.
constexpr std::string_view MAIN_WINDOW_APP_COMMANDS[] = {
    "get_system_info", "machine_uid", "get_system_proxy", "trust_release", "fs_mkdir",
    "fs_remove",       "download",    "verify_file",      "install_mac",   "mac_open_app",
};

constexpr std::string_view MAIN_WINDOW_OPERATIONS[] = {
    "plugin:app|version",
    // each request's URL is checked against the URL patterns too
    "plugin:http|fetch",
    "plugin:opener|open_url",
    "plugin:path|join",
    "plugin:path|resolve_directory",
    // the page's title bar and close handling, the window shown once its first
    // frame is ready, and the shell's drag regions
    "plugin:window|close",
    "plugin:window|hide",
    "plugin:window|show",
    "plugin:window|destroy",
    "plugin:window|start_dragging",
    "plugin:window|toggle_maximize",
};

constexpr std::array<std::string_view, 4> HTTP_URL_PATTERNS{
    "https://*/*",
    "https://*:*/*",
    "http://*/*",
    "http://*:*/*",
};

// The parts of a URL (or URL pattern) that matching looks at.
struct UrlParts {
    std::string scheme;
    std::string host;
    std::optional<std::string> port;
    std::string path;
};

std::optional<UrlParts> split_url(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
    UrlParts parts;
    parts.scheme = std::string(url.substr(0, scheme_end));
    std::ranges::transform(parts.scheme, parts.scheme.begin(), [](unsigned char c) { return std::tolower(c); });

    std::string_view rest = url.substr(scheme_end + 3);
    const auto authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    std::string_view path = authority_end == std::string_view::npos ? "" : rest.substr(authority_end);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);

    std::string_view host = authority;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return std::nullopt;
            parts.port = std::string(authority.substr(close + 2));
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        parts.port = std::string(authority.substr(colon + 1));
    }
    if (host.empty()) return std::nullopt;
    parts.host = std::string(host);
    std::ranges::transform(parts.host, parts.host.begin(), [](unsigned char c) { return std::tolower(c); });
    parts.path = path.empty() || path.front() != '/' ? "/" + std::string(path) : std::string(path);
    return parts;
}

// "*" matches any run of characters, including none.
bool glob_matches(std::string_view pattern, std::string_view text) {
    if (pattern.empty()) return text.empty();
    if (pattern.front() == '*') {
        for (size_t skip = 0; skip <= text.size(); ++skip) {
            if (glob_matches(pattern.substr(1), text.substr(skip))) return true;
        }
        return false;
    }
    return !text.empty() && pattern.front() == text.front() && glob_matches(pattern.substr(1), text.substr(1));
}

bool url_matches(const UrlParts& pattern, const UrlParts& url) {
    if (pattern.scheme != url.scheme || !glob_matches(pattern.host, url.host)) return false;
    if (pattern.port.has_value() != url.port.has_value()) return false;
    if (pattern.port && (url.port->empty() || !glob_matches(*pattern.port, *url.port))) return false;
    return glob_matches(pattern.path, url.path);
}

}  // namespace

const WindowAccess& main_window_access() {
    static const WindowAccess access{"main", {STORED_PAGES_SCHEME, STORED_PAGES_HOST}, MAIN_WINDOW_APP_COMMANDS,
                                     MAIN_WINDOW_OPERATIONS};
    return access;
}

std::span<const std::string_view> http_url_patterns() { return HTTP_URL_PATTERNS; }

bool is_page_origin(const WindowAccess& access, std::string_view uri) {
    const auto parts = split_url(uri);
    return parts && parts->scheme == access.page_origin.scheme && parts->host == access.page_origin.host &&
           !parts->port;
}

platform::Outcome<void> check_sender(const WindowAccess& access, const MessageSender& sender) {
    constexpr std::string_view why = ": only the installer's own page may call the shell";
    const bool our_page = sender.main_frame && is_page_origin(access, sender.uri);
    if (our_page && sender.other_frames == 0) return {};
    if (our_page) return platform::Failure{"refused a message while the page holds another frame" + std::string(why)};
    return platform::Failure{std::string("refused a message from ") + (sender.main_frame ? "" : "a frame showing ") +
                             (sender.uri.empty() ? "an unknown page" : sender.uri) + std::string(why)};
}

platform::Outcome<void> check_command(const WindowAccess& access, std::string_view command) {
    const auto granted = command.starts_with("plugin:") ? access.plugin_operations : access.app_commands;
    if (std::ranges::find(granted, command) != granted.end()) return {};
    return platform::Failure{std::string(command) + " not allowed on window \"" + std::string(access.window_label) +
                             "\""};
}

platform::Outcome<void> check_url(std::span<const std::string_view> patterns, std::string_view url) {
    const auto parts = split_url(url);
    if (parts) {
        for (const auto pattern : patterns) {
            const auto pattern_parts = split_url(pattern);
            if (pattern_parts && url_matches(*pattern_parts, *parts)) return {};
        }
    }
    return platform::Failure{"url not allowed on the configured scope: " + std::string(url)};
}

}  // namespace installer::shell
