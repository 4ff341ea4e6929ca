/*
 * Sends requests through the native HTTP client to a server on the loopback interface and judges
 * them mainly by what that server recorded: headers, body and the mark a proxy leaves. Each
 * networked test starts its server first, since the URL and the no-proxy entries are built from
 * the port it was given. The proxy tests then vary the explicit setting on the request, and the
 * last test checks the parsing behind those entries without any network.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "local_http_server.hpp"
#include "local_proxy.hpp"
#include "platform/no_proxy_list.hpp"
#include "shell/http_client.hpp"
#include "temp_dir.hpp"

using namespace installer::testing;
using installer::platform::NoProxyList;
using installer::shell::HttpProxySetting;
using installer::shell::HttpRequest;
using installer::shell::HttpResponse;
using installer::shell::send_http_request;

namespace {

// Counts every match under same_header_name, because header() yields at most one value and could
// not show that a label was sent twice.
std::size_t count_headers(const RecordedRequest& request, std::string_view name) {
    return static_cast<std::size_t>(std::ranges::count_if(
        request.headers, [&](const auto& header) { return same_header_name(header.first, name); }));
}

// A failed request is recorded without ending the test, and the caller's comparison then runs on a
// default response. A loop over cases therefore goes on to its next row.
HttpResponse answered(const installer::platform::Outcome<HttpResponse>& result) {
    if (!result) ADD_FAILURE() << result.failure().text;
    return result ? *result : HttpResponse{};
}

}  // namespace

TEST(ShellHttpClient, LabelsBodiesAsFetchDoesNeverAsAForm) {
    LocalHttpServer server([](const RecordedRequest&) { return HttpReply::text(200, "ok"); });
    struct Case {
        const char* method;
        std::optional<std::string> body;
        std::optional<std::string> page_type;
        std::optional<std::string> expected_type;
    };
    // An empty body and no body are different cases: POST with "" is still labelled text/plain,
    // while POST with nullopt carries no Content-Type at all. A type set by the page replaces the
    // default.
    const Case cases[] = {
        {"POST", R"({"a":1})", std::nullopt, "text/plain;charset=UTF-8"},
        {"POST", "", std::nullopt, "text/plain;charset=UTF-8"},
        {"PUT", "x", std::nullopt, "text/plain;charset=UTF-8"},
        {"POST", "{}", "application/json", "application/json"},
        {"POST", std::nullopt, std::nullopt, std::nullopt},
        {"GET", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& [method, body, page_type, expected_type] : cases) {
        HttpRequest request;
        request.method = method;
        request.url = server.url("/report");
        request.body = body;
        if (page_type) request.headers.emplace_back("content-type", *page_type);
        EXPECT_EQ(answered(send_http_request(request)).status, 200);

        // Requests go out one at a time, so the last one recorded is the one just sent.
        const auto received = server.requests().back();
        SCOPED_TRACE(std::string(method) + " body " + body.value_or("<none>"));
        EXPECT_EQ(received.method, method);
        EXPECT_EQ(received.body, body.value_or(""));
        EXPECT_EQ(received.header("Content-Type"), expected_type);
        // Zero is right for the rows without a body. For the JSON row this catches a default label
        // added beside the page's own, which the lookup above could miss.
        EXPECT_LE(count_headers(received, "Content-Type"), 1u);
    }
}

TEST(ShellHttpClient, NoProxyEntriesWithAPortGoDirectForThatHostAndPortOnly) {
    TempDir dir;
    LocalProxy proxy(dir);
    ASSERT_TRUE(proxy.running()) << "tinyproxy did not start (Debian package tinyproxy)";
    LocalHttpServer server([](const RecordedRequest&) { return HttpReply::text(200, "answer"); });
    const auto authority = "127.0.0.1:" + std::to_string(server.port());
    const auto other_port = "127.0.0.1:" + std::to_string(free_port());
    struct Case {
        std::string no_proxy;
        bool direct;
    };
    const Case cases[] = {
        {authority, true},   {"example.com, " + authority, true},
        {"127.0.0.1", true},  // a bare host name is libcurl's own match
        {other_port, false}, {"", false},
    };
    for (const auto& [no_proxy, direct] : cases) {
        SCOPED_TRACE("noProxy \"" + no_proxy + "\"");
        HttpRequest request;
        request.url = server.url("/latest-mac.yml");
        request.proxy = HttpProxySetting{proxy.url(), no_proxy};
        // The body is the same on both routes, so it proves delivery only; the Via header tells
        // which route was taken.
        EXPECT_EQ(answered(send_http_request(request)).body, "answer");
        // The proxy marks what it forwards.
        EXPECT_EQ(server.requests().back().header("Via").has_value(), !direct);
    }
}

TEST(ShellHttpClient, TheDirectRetryReachesTheServerPastABrokenProxy) {
    LocalHttpServer server([](const RecordedRequest&) { return HttpReply::text(200, "direct"); });
    // The environment's proxy refuses connections; an explicit setting replaces it.
    ProxyEnvironment environment("http://127.0.0.1:" + std::to_string(free_port()));
    HttpRequest request;
    request.url = server.url("/latest-mac.yml");
    // No proxy is set on the request yet, so the environment's applies and the connection fails.
    // The text must carry the URL exactly as requested.
    EXPECT_EQ(send_http_request(request).failure().text, "error sending request for url (" + request.url + ")");

    // This proxy address has no listener chosen for it either, so success can come only from the
    // entry naming the server's own host and port.
    request.proxy = HttpProxySetting{"http://127.0.0.1:" + std::to_string(free_port()),
                                     "127.0.0.1:" + std::to_string(server.port())};
    EXPECT_EQ(answered(send_http_request(request)).body, "direct");
}

TEST(ShellHttpClient, NoProxyListMatchesHostAndPortAsWritten) {
    struct Case {
        const char* list;
        const char* url;
        bool matches;
    };
    // Ports compare as numbers, with the scheme's default filled in when the URL has none: "0080"
    // equals 80, and 443 matches https but not http. 99999 is beyond the port range and must not
    // be cut down to 9999. Entries without a port give false here, as host_entries() passes those
    // on.
    const Case cases[] = {
        {"Example.COM:80", "http://example.com/x", true},  // the scheme's default port
        {"example.com:443", "https://EXAMPLE.com/", true},
        {"example.com:443", "http://example.com/", false},
        {"example.com:0080", "http://example.com:80/", true},
        {"[::1]:9000", "http://[::1]:9000/x", true},
        {"::1", "http://[::1]:9000/x", false},  // a bare IPv6 address has no port
        {"example.com", "http://example.com/", false},
        {"example.com:99999", "http://example.com:9999/", false},
    };
    for (const auto& [list, url, matches] : cases) {
        EXPECT_EQ(NoProxyList(list).names_host_and_port(url), matches) << list << " / " << url;
    }
    // Spaces are trimmed and "b.example:81" is left out because it has a port. The colons in "::1"
    // must not be taken for one.
    EXPECT_EQ(NoProxyList(" a.example , b.example:81,::1, *").host_entries(), "a.example,::1,*");
}
