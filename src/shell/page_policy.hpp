#pragma once

// The content-security policy the stored pages are served with: only our own
// scripts run, nothing is framed or embedded, no form goes anywhere, and the
// page's own networking reaches the telemetry servers and nothing else.

#include <span>
#include <string>
#include <string_view>

namespace installer::shell {

// "scheme://host[:port]" of an absolute URL, lower case; empty when the text
// is not one.
std::string url_origin(std::string_view url);

// The policy's text, with connect-src listing the origins of `reachable_urls`.
std::string page_content_security_policy(std::span<const std::string_view> reachable_urls);

// The policy for this build: the analytics endpoints and the feedback server.
const std::string& stored_pages_policy();

}  // namespace installer::shell
