/*
 * Decides whether a package URL may be used, by comparing it with the signed path and the update
 * servers. A URL is split into origin and path, the path is decoded once and checked for dot
 * segments, and the result is compared as plain text with each server's base. An absolute signed
 * path skips all that and must match exactly. The first match accepts; a refusal carries the URL
 * and the reason.
 */
#include "commands/package_source.hpp"

#include <algorithm>

#include "build_settings.hpp"
#include "commands/command_call.hpp"
#include "utils/ascii_text.hpp"

namespace installer::commands {
namespace {

// "scheme://authority" in lower case, and the rest of the URL from its path on.
struct UrlSplit {
    std::string origin;
    // Borrows from the URL given to split_url, which must outlive the split.
    std::string_view rest;
};

std::optional<UrlSplit> split_url(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return std::nullopt;
    const auto path_start = url.find('/', scheme_end + 3);
    UrlSplit split{utils::ascii_lower(url.substr(0, path_start)),
                   path_start == std::string_view::npos ? std::string_view() : url.substr(path_start)};
    if (!split.origin.starts_with("http://") && !split.origin.starts_with("https://")) return std::nullopt;
    if (split.origin.size() == split.origin.find("://") + 3) return std::nullopt;
    return split;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool has_dot_segment(std::string_view path) {
    // Without a slash left, end becomes the size and start one more than that, which ends the loop
    // after the last segment.
    for (std::size_t start = 0; start <= path.size();) {
        const auto end = std::min(path.find('/', start), path.size());
        const auto segment = path.substr(start, end - start);
        if (segment == "." || segment == "..") return true;
        start = end + 1;
    }
    return false;
}

bool is_absolute_url(std::string_view path) { return path.starts_with("http://") || path.starts_with("https://"); }

}  // namespace

std::vector<std::string> configured_update_servers() {
    std::vector<std::string> servers(settings::UPDATE_SERVERS.begin(), settings::UPDATE_SERVERS.end());
    servers.insert(servers.end(), settings::TEST_UPDATE_SERVERS.begin(), settings::TEST_UPDATE_SERVERS.end());
    return servers;
}

std::vector<std::string> CallContext::update_servers() const { return configured_update_servers(); }

std::optional<std::string> percent_decoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%41" passes at i = 0 with size 3, "%4" does not.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const auto byte = static_cast<unsigned char>(high * 16 + low);
        if (byte < 0x20 || byte == 0x7f) return std::nullopt;
        decoded += static_cast<char>(byte);
        // Skips the two digits, so decoded text is not read again: "%2541" becomes "%41", not "A".
        i += 2;
    }
    return decoded;
}

platform::Outcome<void> check_package_source(std::string_view url, std::optional<std::string_view> signed_path,
                                             std::span<const std::string> update_servers) {
    const auto refused = [&](const std::string& why) {
        return platform::Failure{"refused: the package URL " + std::string(url) + " " + why};
    };
    // Stands before the branches so that it holds for absolute signed paths as well.
    if (url.find_first_of("?#") != std::string_view::npos) return refused("has a query or a fragment");
    if (signed_path && is_absolute_url(*signed_path)) {
        if (url == *signed_path) return {};
        return refused("is not the signed release's " + std::string(*signed_path));
    }
    const auto split = split_url(url);
    if (!split) return refused("is not an http(s) address");
    const auto path = percent_decoded(split->rest);
    if (!path) return refused("holds a malformed %-escape");
    // Runs on the decoded path, so "%2e%2e" is caught as ".." and "%2f" counts as a separator.
    if (has_dot_segment(*path)) return refused("holds a \".\" or \"..\" segment");
    const std::string candidate = split->origin + *path;
    for (const auto& server : update_servers) {
        const auto base = split_url(server);
        // A server entry that is not an http(s) address matches nothing and does not stop the
        // search.
        if (!base) continue;
        const std::string base_text = base->origin + std::string(base->rest);
        if (signed_path) {
            if (candidate == base_text + (signed_path->starts_with('/') ? "" : "/") + std::string(*signed_path))
                return {};
        } else if (candidate.starts_with(base_text + "/")) {
            return {};
        }
    }
    if (signed_path)
        return refused("is not the signed release's " + std::string(*signed_path) + " on an update server");
    return refused("is not on an update server");
}

}  // namespace installer::commands
