/*
 * Decides what the window's page may ask for by comparing each request with fixed lists and
 * refusing whatever matches none of them. The bridge runs check_sender before it parses a message
 * and check_command before it routes one; the URL and method checks judge single arguments. URL
 * comparisons go through split_url on both sides, so case and layout are treated alike, and
 * http_parts adds the stricter rules for http(s). The functions share only constant tables, and a
 * refusal comes back as a Failure with its text.
 */
#include "shell/access_rules.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "build_settings.hpp"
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

// Entries carry the "plugin:" prefix because check_command compares the whole command with them,
// prefix included.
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

// Each call whose arguments name a path, a host or a program, with what it
// may reach. The commands and plug-ins hold themselves to these.
constexpr CallScope MAIN_WINDOW_SCOPES[] = {
    {"download",
     "a file in the installer's download folder, fetched with GET and no body from the update servers "
     "(the signed release's package only)"},
    {"fs_mkdir", "the installer's download folder and what it holds, never through a link"},
    {"fs_remove", "the installer's download folder and what it holds, never through a link"},
    {"verify_file", "a plain file in the installer's download folder, never through a link"},
    {"install_mac", "the package whose digest the signed release gives"},
    {"mac_open_app", "the application bundle install_mac installed in this run"},
    {"plugin:http|fetch",
     "the origins of the build settings' servers, with GET, HEAD, OPTIONS or POST, through the "
     "system's proxy or none"},
    {"plugin:opener|open_url", "http(s) pages on the product's sites"},
};

// The parts of a URL that matching looks at.
struct UrlParts {
    // Lower-cased, without the "://".
    std::string scheme;
    // Lower-cased; an IPv6 address keeps its brackets.
    std::string host;
    std::optional<std::string> port;
    // Starts with '/' and still holds the query and fragment.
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
    // An IPv6 address holds colons itself, so the port is looked for only behind the closing
    // bracket: "[::1]:80" splits into "[::1]" and "80", while "[::1]x" is refused.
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

// Spaces and control characters never belong in an address handed on.
bool plain_text(std::string_view text) {
    // The unsigned char keeps bytes from 0x80 up above the space, so UTF-8 text passes; as signed
    // values they would count as control characters.
    return std::ranges::none_of(text, [](unsigned char c) { return c <= ' ' || c == 0x7f; });
}

// Any scheme but https gets 80, so callers must have narrowed it to http or https first.
std::string_view default_port(std::string_view scheme) { return scheme == "https" ? "443" : "80"; }

// An http(s) URL's parts with its port written out.
std::optional<UrlParts> http_parts(std::string_view url) {
    if (!plain_text(url)) return std::nullopt;
    auto parts = split_url(url);
    if (!parts || (parts->scheme != "http" && parts->scheme != "https")) return std::nullopt;
    if (parts->port && (parts->port->empty() ||
                        !std::ranges::all_of(*parts->port, [](unsigned char c) { return std::isdigit(c) != 0; }))) {
        return std::nullopt;
    }
    if (!parts->port) parts->port = std::string(default_port(parts->scheme));
    return parts;
}

// Ports compare as text, so both sides should come from http_parts; otherwise an unset port would
// differ from a written default.
bool same_origin(const UrlParts& a, const UrlParts& b) {
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

// Drops user information and path but adds no default port. An address that can't be split is
// returned unchanged; check_url then fails to parse it too, and it matches nothing.
std::string origin_of(std::string_view address) {
    const auto parts = split_url(address);
    if (!parts) return std::string(address);
    return parts->scheme + "://" + parts->host + (parts->port ? ":" + *parts->port : "");
}

}  // namespace

// Built on the first call and kept until the program ends, so contexts and bridges may hold its
// address. The spans point into the constant arrays above.
const WindowAccess& main_window_access() {
    static const WindowAccess access{"main",
                                     {STORED_PAGES_SCHEME, STORED_PAGES_HOST},
                                     MAIN_WINDOW_APP_COMMANDS,
                                     MAIN_WINDOW_OPERATIONS,
                                     MAIN_WINDOW_SCOPES};
    return access;
}

// Servers sharing an origin appear once, in the order first met. The comparison is textual, so an
// origin with its default port written out stays a separate entry, which check_url treats the
// same.
std::vector<std::string> http_origins() {
    std::vector<std::string> origins;
    const auto add = [&](std::string_view address) {
        auto origin = origin_of(address);
        if (std::ranges::find(origins, origin) == origins.end()) origins.push_back(std::move(origin));
    };
    for (const auto server : settings::UPDATE_SERVERS) add(server);
    for (const auto server : settings::TEST_UPDATE_SERVERS) add(server);
    for (const auto server : settings::TIME_SERVERS) add(server);
    add(settings::PARSE_SERVER);
    add(settings::PARSE_BACKUP_SERVER);
    add(settings::FEEDBACK_SERVER);
    return origins;
}

std::vector<std::string> product_sites() { return {settings::SITES.begin(), settings::SITES.end()}; }

// The page origin's scheme and host must be stored in lower case, as split_url lowers only the
// address given here. Any port, even an empty one, disqualifies it.
bool is_page_origin(const WindowAccess& access, std::string_view uri) {
    const auto parts = split_url(uri);
    return parts && parts->scheme == access.page_origin.scheme && parts->host == access.page_origin.host &&
           !parts->port;
}

platform::Outcome<void> check_sender(const WindowAccess& access, const MessageSender& sender) {
    constexpr std::string_view why = ": only the installer's own page may call the shell";
    const bool our_page = sender.main_frame && is_page_origin(access, sender.uri);
    if (our_page && sender.other_frames == 0) return {};
    // Reached only when the page is right but other_frames is above zero; this gets its own text
    // because the sender's address alone would look acceptable.
    if (our_page) return platform::Failure{"refused a message while the page holds another frame" + std::string(why)};
    return platform::Failure{std::string("refused a message from ") + (sender.main_frame ? "" : "a frame showing ") +
                             (sender.uri.empty() ? "an unknown page" : sender.uri) + std::string(why)};
}

platform::Outcome<void> check_command(const WindowAccess& access, std::string_view command) {
    // The prefix picks one list, so a plug-in name is never looked up among the application
    // commands or the reverse. Names must match exactly, case included.
    const auto granted = command.starts_with("plugin:") ? access.plugin_operations : access.app_commands;
    if (std::ranges::find(granted, command) != granted.end()) return {};
    return platform::Failure{std::string(command) + " not allowed on window \"" + std::string(access.window_label) +
                             "\""};
}

platform::Outcome<void> check_url(std::span<const std::string> origins, std::string_view url) {
    if (const auto parts = http_parts(url)) {
        for (const auto& origin : origins) {
            // An allowed entry that isn't a valid http(s) address is passed over, so it grants
            // nothing and the others still count.
            const auto allowed = http_parts(origin);
            if (allowed && same_origin(*allowed, *parts)) return {};
        }
    }
    return platform::Failure{"refused: " + std::string(url) + " is not on a server of the build settings"};
}

platform::Outcome<void> check_site_url(std::span<const std::string> sites, std::string_view url) {
    if (const auto parts = http_parts(url)) {
        for (const auto& site : sites) {
            const auto allowed = http_parts(site);
            if (!allowed || !same_origin(*allowed, *parts)) continue;
            // Below the site's path: "/en" holds "/en/terms", not "/english".
            const std::string below = allowed->path.ends_with('/') ? allowed->path : allowed->path + "/";
            // A site at the root has the path "/", which holds every path of its origin. As the
            // query is part of the path, "/en?x=1" doesn't match a site at "/en", but "/en/?x=1"
            // does.
            if (parts->path == allowed->path || parts->path.starts_with(below)) return {};
        }
    }
    return platform::Failure{"refused to open " + std::string(url) + ": only pages of the product's sites are opened"};
}

// Method names are case-sensitive, so "get" is refused.
platform::Outcome<void> check_http_method(std::string_view method) {
    for (const std::string_view allowed : {"GET", "HEAD", "OPTIONS", "POST"}) {
        if (method == allowed) return {};
    }
    return platform::Failure{"refused: the HTTP method \"" + std::string(method) + "\" is not one the page uses"};
}

}  // namespace installer::shell
