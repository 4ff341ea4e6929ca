#pragma once

#include <optional>
#include <string>

namespace installer::platform {

// The proxy the system's settings (proxy environment variables with their
// exclusion list, desktop settings, PAC) choose for `url`, as a URI text such
// as "http://proxy.example:3128"; nullopt when the request goes direct.
std::optional<std::string> system_proxy_for(const std::string& url);

}  // namespace installer::platform
