#include "shell/access_rules.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "shell/stored_pages.hpp"

namespace installer::shell {
namespace {

constexpr std::string_view MAIN_WINDOW_OPERATIONS[] = {
    // application information
    "plugin:app|name", "plugin:app|version", "plugin:app|identifier", "plugin:app|bundle_type",
    "plugin:app|shell_version",
    // events
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    // images
    "plugin:image|new", "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|rgba", "plugin:image|size",
    // menus
    "plugin:menu|new", "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|items", "plugin:menu|append",
    "plugin:menu|insert", "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at", "plugin:menu|popup",
    "plugin:menu|is_checked", "plugin:menu|set_checked", "plugin:menu|is_enabled", "plugin:menu|set_enabled",
    "plugin:menu|set_accelerator", "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
    "plugin:menu|set_as_app_menu", "plugin:menu|set_as_window_menu", "plugin:menu|set_as_help_menu",
    "plugin:menu|set_as_windows_menu",
    // paths
    "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
    "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve", "plugin:path|resolve_directory",
    // resources
    "plugin:resources|close",
    // tray
    "plugin:tray|get_by_id", "plugin:tray|remove_by_id", "plugin:tray|new", "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template", "plugin:tray|set_menu", "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path", "plugin:tray|set_title", "plugin:tray|set_tooltip", "plugin:tray|set_visible",
    // webviews
    "plugin:webview|list", "plugin:webview|position", "plugin:webview|size", "plugin:webview|toggle_devtools",
    // windows: queries, then the few operations the page may perform
    "plugin:window|list", "plugin:window|available_monitors", "plugin:window|current_monitor",
    "plugin:window|primary_monitor", "plugin:window|monitor_from_point", "plugin:window|cursor_position",
    "plugin:window|inner_position", "plugin:window|outer_position", "plugin:window|inner_size",
    "plugin:window|outer_size", "plugin:window|scale_factor", "plugin:window|theme", "plugin:window|title",
    "plugin:window|is_always_on_top", "plugin:window|is_closable", "plugin:window|is_decorated",
    "plugin:window|is_enabled", "plugin:window|is_focused", "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable", "plugin:window|is_maximized", "plugin:window|is_minimizable",
    "plugin:window|is_minimized", "plugin:window|is_resizable", "plugin:window|is_visible",
    "plugin:window|toggle_maximize", "plugin:window|start_dragging", "plugin:window|hide", "plugin:window|close",
    "plugin:window|destroy",
    // clipboard
    "plugin:clipboard|write_text",
    // dialogs
    "plugin:dialog|ask", "plugin:dialog|confirm", "plugin:dialog|message", "plugin:dialog|open",
    "plugin:dialog|save",
    // HTTP (each request's URL is checked against the URL patterns too)
    "plugin:http|fetch", "plugin:http|fetch_read_body", "plugin:http|fetch_cancel", "plugin:http|fetch_cancel_body",
    // process runner and opener
    "plugin:process|run", "plugin:opener|open_url", "plugin:opener|open_path",
    // file upload and download
    "plugin:upload|upload", "plugin:upload|download",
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
    static const WindowAccess access{"main", {STORED_PAGES_SCHEME, STORED_PAGES_HOST}, true, MAIN_WINDOW_OPERATIONS};
    return access;
}

std::span<const std::string_view> http_url_patterns() { return HTTP_URL_PATTERNS; }

bool is_page_origin(const WindowAccess& access, std::string_view uri) {
    const auto parts = split_url(uri);
    return parts && parts->scheme == access.page_origin.scheme && parts->host == access.page_origin.host &&
           !parts->port;
}

std::optional<std::string> refuse_sender(const WindowAccess& access, const MessageSender& sender) {
    if (sender.main_frame && is_page_origin(access, sender.uri)) return std::nullopt;
    return std::string("refused a message from ") + (sender.main_frame ? "" : "a frame showing ") +
           (sender.uri.empty() ? "an unknown page" : sender.uri) + ": only the installer's own page may call the shell";
}

std::optional<std::string> refuse_command(const WindowAccess& access, std::string_view command) {
    const bool is_plugin = command.starts_with("plugin:");
    if (!is_plugin && access.app_commands) return std::nullopt;
    if (is_plugin && std::ranges::find(access.plugin_operations, command) != access.plugin_operations.end()) {
        return std::nullopt;
    }
    return std::string(command) + " not allowed on window \"" + std::string(access.window_label) + "\"";
}

std::optional<std::string> refuse_url(std::span<const std::string_view> patterns, std::string_view url) {
    const auto parts = split_url(url);
    if (parts) {
        for (const auto pattern : patterns) {
            const auto pattern_parts = split_url(pattern);
            if (pattern_parts && url_matches(*pattern_parts, *parts)) return std::nullopt;
        }
    }
    return "url not allowed on the configured scope: " + std::string(url);
}

}  // namespace installer::shell
