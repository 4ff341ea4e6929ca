/*
 * Checks that a download goes through the proxy named in the environment, and that `noProxy` makes
 * it connect directly. The route is told from what the target server records, because a forwarded
 * request carries a Via header. ProxyEnvironment is created before the downloads run and stays in
 * place until the test ends.
 */
#include <gtest/gtest.h>

#include "download_call.hpp"
#include "local_http_server.hpp"
#include "local_proxy.hpp"
#include "temp_dir.hpp"

using namespace installer::testing;

TEST(DownloadProxy, UsesTheProxyUnlessTold) {
    TempDir dir;
    LocalProxy proxy(dir);
    ASSERT_TRUE(proxy.running()) << "tinyproxy did not start (Debian package tinyproxy)";
    LocalHttpServer server([](const RecordedRequest&) { return HttpReply::text(200, "through"); });
    ProxyEnvironment environment(proxy.url());

    auto via_proxy = download_args(server.url("/proxied"), dir / "proxied");
    auto direct = download_args(server.url("/direct"), dir / "direct");
    direct["noProxy"] = true;
    EXPECT_EQ(run_download_command(via_proxy).error, std::nullopt);
    EXPECT_EQ(run_download_command(direct).error, std::nullopt);

    const auto requests = server.requests();
    // The downloads ran in turn, so the first request is the proxied one.
    ASSERT_EQ(requests.size(), 2u);
    // The proxy marks what it forwards.
    ASSERT_TRUE(requests[0].header("Via").has_value());
    EXPECT_NE(requests[0].header("Via")->find("tinyproxy"), std::string::npos);
    EXPECT_EQ(requests[1].header("Via"), std::nullopt);
    EXPECT_EQ(file_text(dir / "proxied"), "through");
    EXPECT_EQ(file_text(dir / "direct"), "through");
}

TEST(DownloadProxy, ABrokenProxyIsASendingErrorThatNoProxyAvoids) {
    TempDir dir;
    LocalHttpServer server([](const RecordedRequest&) { return HttpReply::text(200, "direct"); });
    // Points the proxy setting at a free port, where no proxy answers.
    ProxyEnvironment environment("http://127.0.0.1:" + std::to_string(free_port()));

    const auto url = server.url("/package.zip");
    EXPECT_EQ(run_download_command(download_args(url, dir / "file")).error,
              "error sending request for url (" + url + ")");
    EXPECT_FALSE(std::filesystem::exists(dir / "file"));

    // The same URL and file succeed once the proxy is bypassed, so the failure above came from the
    // proxy and not from the server.
    auto retry = download_args(url, dir / "file");
    retry["noProxy"] = true;
    EXPECT_EQ(run_download_command(retry).error, std::nullopt);
    EXPECT_EQ(file_text(dir / "file"), "direct");
}
