#pragma once

// The no-proxy list of one request. libcurl's own list matches host names
// only, so an entry written as "host:port" would never match; those entries
// are decided here, the rest are left to libcurl.

#include <string>
#include <string_view>
#include <vector>

namespace installer::platform {

class NoProxyList {
public:
    // Comma-separated entries: "host", ".domain", "*", "host:port" or "[v6]:port".
    explicit NoProxyList(std::string_view list);

    // True when an entry with a port names the URL's host and port (the
    // scheme's default port when the URL gives none).
    bool names_host_and_port(const std::string& url) const;

    // The entries without a port, in libcurl's NOPROXY form.
    const std::string& host_entries() const { return host_entries_; }

private:
    struct HostPort {
        std::string host;  // lower case, IPv6 without brackets
        unsigned port;
    };
    std::vector<HostPort> with_port_;
    std::string host_entries_;
};

}  // namespace installer::platform
