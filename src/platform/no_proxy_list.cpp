/*
 * Sorts a no-proxy list, once at construction, into entries that carry a port and entries that
 * don't. The first kind is stored as a normalised host and number and later compared with a URL
 * that libcurl has parsed; the second is rejoined with commas for libcurl to match. Stored entries
 * and URLs pass through the same host and port helpers, so a change to either helper affects both
 * sides of the comparison.
 */
#include "platform/no_proxy_list.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/curl_handle.hpp"
#include "utils/ascii_text.hpp"

namespace installer::platform {
namespace {

using utils::trim;

std::string lower_host(std::string_view host) {
    // "[::1]" becomes "::1", so a bracketed entry and a bracketed URL host compare equal.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return utils::ascii_lower(host);
}

// "080" and "80" are the same port; anything but 1 to 65535 is no port.
std::optional<unsigned> port_number(std::string_view text) {
    // The limit of five digits also keeps std::stoul from throwing on a number too large for it.
    if (text.empty() || text.size() > 5 ||
        !std::ranges::all_of(text, [](unsigned char c) { return std::isdigit(c); })) {
        return std::nullopt;
    }
    const auto number = static_cast<unsigned>(std::stoul(std::string(text)));
    if (number == 0 || number > 65535) return std::nullopt;
    return number;
}

// "host:port" or "[v6]:port"; a bare IPv6 address has colons but no port.
std::optional<std::pair<std::string_view, unsigned>> split_port(std::string_view entry) {
    const auto colon = entry.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto host = entry.substr(0, colon);
    const bool bracketed = host.starts_with('[') && host.ends_with(']');
    // "[::1]:8080" splits at its last colon into "[::1]" and 8080; "::1" would leave ":" as the
    // host, so it counts as having no port.
    if (!bracketed && host.find(':') != std::string_view::npos) return std::nullopt;
    const auto port = port_number(entry.substr(colon + 1));
    if (host.empty() || !port) return std::nullopt;
    return std::pair(host, *port);
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return std::nullopt;
    std::string copy(text);
    // The string belongs to libcurl's allocator, hence the copy first and curl_free after.
    curl_free(text);
    return copy;
}

}  // namespace

NoProxyList::NoProxyList(std::string_view list) {
    while (!list.empty()) {
        const auto comma = list.find(',');
        const auto entry = trim(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (entry.empty()) continue;
        // An entry whose port is out of range, such as "host:99999", is not split and goes to
        // libcurl's list as written.
        if (const auto host_port = split_port(entry)) {
            with_port_.push_back({lower_host(host_port->first), host_port->second});
        } else {
            if (!host_entries_.empty()) host_entries_ += ",";
            host_entries_ += entry;
        }
    }
}

bool NoProxyList::names_host_and_port(const std::string& url) const {
    if (with_port_.empty()) return false;
    ensure_curl_initialised();
    CurlUrl parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    const auto host = url_part(parsed.get(), CURLUPART_HOST, 0);
    const auto port = url_part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!host || !port) return false;
    const auto wanted_host = lower_host(*host);
    const auto wanted_port = port_number(*port);
    return std::ranges::any_of(
        with_port_, [&](const HostPort& entry) { return entry.host == wanted_host && entry.port == wanted_port; });
}

}  // namespace installer::platform
