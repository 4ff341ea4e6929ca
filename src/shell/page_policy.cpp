#include "shell/page_policy.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "build_settings.hpp"

namespace installer::shell {

std::string url_origin(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
    const auto authority_end = url.find_first_of("/?#", scheme_end + 3);
    std::string origin(url.substr(0, authority_end));
    if (origin.size() == scheme_end + 3) return {};
    // Anything that could end the directive or start another has no place in a host.
    if (std::ranges::any_of(origin, [](unsigned char c) { return c <= ' ' || c == ';' || c == ',' || c == '\''; })) {
        return {};
    }
    std::ranges::transform(origin, origin.begin(), [](unsigned char c) { return std::tolower(c); });
    return origin;
}

std::string page_content_security_policy(std::span<const std::string_view> reachable_urls) {
    std::vector<std::string> origins;
    for (const auto url : reachable_urls) {
        auto origin = url_origin(url);
        if (!origin.empty() && std::ranges::find(origins, origin) == origins.end())
            origins.push_back(std::move(origin));
    }
    std::string connect = origins.empty() ? "'none'" : "";
    for (const auto& origin : origins) connect += (connect.empty() ? "" : " ") + origin;
    // Styles may be inline: the component kit sets some from its script, and
    // with images, fonts and connections held to known places a style cannot
    // carry anything out.
    return "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self'; "
           "font-src 'self'; connect-src " +
           connect +
           "; frame-src 'none'; child-src 'none'; worker-src 'none'; object-src 'none'; form-action 'none'; "
           "base-uri 'none'; frame-ancestors 'none'";
}

const std::string& stored_pages_policy() {
    static const std::array<std::string_view, 3> reachable{settings::PARSE_SERVER, settings::PARSE_BACKUP_SERVER,
                                                           settings::FEEDBACK_SERVER};
    static const std::string policy = page_content_security_policy(reachable);
    return policy;
}

}  // namespace installer::shell
