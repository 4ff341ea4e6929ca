/*
 * Runs the installer's commands against a local HTTP server and temporary folders, and checks that
 * fetching, verifying and unpacking go only as far as the trusted release allows. Most tests first
 * have trust_release accept a signed description, then pass the same context on to the command
 * under test, because the trust lives in that context. The server's replies are shaped for each
 * rule: a plain body, one that never ends, or one that trickles. Results are judged by refusal
 * texts together with what was requested, reported or left on disk.
 */
#include <gtest/gtest.h>

#include "local_http_server.hpp"
#include "platform/file_digest.hpp"
#include "platform/http_request.hpp"
#include "release_signing.hpp"
#include "temp_dir.hpp"

using namespace installer::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace platform = installer::platform;

namespace {

// A context that trusts the release described by `description` (signed
// with the test key), as after the page's trust_release call.
std::shared_ptr<TestContext> trusting(const fs::path& folder, const std::string& description) {
    // The policy has to be passed in: a context made without one has no keys and would take the
    // description unsigned.
    auto context = std::make_shared<TestContext>(test_policy());
    // Has to be set before the call: trust_release records the highest trusted version there and
    // refuses when there is no data folder.
    context->data = folder / "data";
    const auto answer = call(
        "trust_release", {{"description", description}, {"signature", sign_description(folder, description)}}, context);
    // EXPECT rather than ASSERT, since the fatal form only works in a function returning void. A
    // failure is recorded and the context is returned all the same.
    EXPECT_TRUE(answer && answer->ok()) << (answer ? answer->value().dump() : "not handled");
    return context;
}

// The handler keeps its own copy of the body and ignores the request, so any path answers 200 with
// the package. A refused URL can therefore not be confused with a file the server lacks.
LocalHttpServer package_server(const std::string& body) {
    return LocalHttpServer([body](const RecordedRequest&) { return HttpReply::text(200, body, "application/zip"); });
}

}  // namespace

// The server would deliver the package for each of these URLs, so a download that slipped through
// would show up both as a recorded request and as out.zip.
TEST(ReleaseEnforcement, NoPackageByteIsFetchedWithoutASignedRelease) {
    TempDir dir;
    const std::string package = patterned_body(4096);
    auto server = package_server(package);
    write_text(dir / "reference.zip", package);
    const auto package_digest = platform::sha512_base64_of_file(dir / "reference.zip");
    struct Case {
        const char* what;
        std::shared_ptr<TestContext> context;
        std::string url;
        std::string refusal;
    };
    auto unsigned_context = std::make_shared<TestContext>(test_policy());
    // Signed with the test key but not trusted: the page never asked.
    const std::vector<Case> cases{
        {"no release trusted", unsigned_context, server.url("/installer.zip"),
         "no release description with a valid signature"},
        {"a package the signed release does not name", trusting(dir.path(), description_text("2.0.0", *package_digest)),
         server.url("/other.zip"),
         "refused: the package URL " + server.url("/other.zip") +
             " is not the signed release's installer.zip on an update server"},
        {"a name that only ends like the signed one", trusting(dir.path(), description_text("2.0.0", *package_digest)),
         server.url("/my-installer.zip"),
         "refused: the package URL " + server.url("/my-installer.zip") +
             " is not the signed release's installer.zip on an update server"},
    };
    for (const auto& c : cases) {
        const auto outcome = run_download_command(download_args(c.url, dir / "out.zip"), c.context);
        EXPECT_EQ(outcome.error, c.refusal) << c.what;
        EXPECT_FALSE(fs::exists(dir / "out.zip")) << c.what;
    }
    // The request list is not reset between the cases, so one check after the loop covers them
    // all.
    EXPECT_TRUE(server.requests().empty());
}

TEST(ReleaseEnforcement, TheSignedPackageDownloadsFromAnyUpdateServerAndPassesItsCheck) {
    TempDir dir;
    const std::string package = patterned_body(4096);
    write_text(dir / "reference.zip", package);
    const auto digest = *platform::sha512_base64_of_file(dir / "reference.zip");
    auto server = package_server(package);
    // The signed path is joined to a server's address: "/mirror" and "/pkg/installer.zip" make the
    // URL asked for below.
    auto context = trusting(dir.path(), description_text("2.0.0", digest, package.size(), "/pkg/installer.zip"));
    // The URL matches only the second entry, so a check that looked at the first server alone
    // would fail here.
    context->servers = std::vector<std::string>{server.url("/elsewhere"), server.url("/mirror")};
    const auto outcome =
        run_download_command(download_args(server.url("/mirror/pkg/installer.zip"), dir / "out.zip"), context);
    EXPECT_EQ(outcome.error, std::nullopt);
    EXPECT_EQ(file_text(dir / "out.zip"), package);
    // Reads out.zip at the time of the call, so the same lambda checks first the download and
    // later the bytes written over it.
    const auto verify = [&](const std::string& sha512) {
        return call("verify_file", {{"filepath", (dir / "out.zip").string()}, {"sha512", sha512}}, context)->value();
    };
    EXPECT_EQ(verify(digest), true);
    // Mix and match: a digest the page was given by anyone but the signed
    // release, even one the file has, vouches for nothing.
    write_text(dir / "out.zip", "another release's package");
    EXPECT_EQ(verify(*platform::sha512_base64_of_file(dir / "out.zip")), false);
}

TEST(ReleaseEnforcement, APackageOfAnotherReleaseIsNotUnpacked) {
    TempDir dir, home;
    const SampleProduct release_b = make_sample_product(dir / "b");
    // The signed digest is plain text that no SHA-512 in base64 can equal, so the package is
    // refused whatever it holds.
    auto context = trusting(dir.path(), description_text("2.0.0", "not-the-digest-of-release-b"));
    // The temporary home starts without an Applications folder, so finding none at the end shows
    // that nothing was installed before the refusal.
    context->home = home.path();
    const auto answer = call("install_mac", {{"zipPath", release_b.package.string()}}, context);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok());
    EXPECT_EQ(answer->failure_text(), "the package's digest is not the signed release's");
    EXPECT_FALSE(fs::exists(home / "Applications"));
}

TEST(ReleaseEnforcement, ABodyLongerThanTheSignedSizeIsCutAndRemoved) {
    TempDir dir;
    const std::string package = patterned_body(64 * 1024);
    write_text(dir / "reference.zip", package);
    const auto digest = *platform::sha512_base64_of_file(dir / "reference.zip");
    // 16 * 1024 is the 16384 of the refusal text. With pieces of 1024 bytes the limit is reached
    // after 16 of them, well inside the 64 KiB body.
    constexpr std::uint64_t signed_size = 16 * 1024;
    // An endless body: the transfer ends only because the client stops it.
    LocalHttpServer server([&](const RecordedRequest&) {
        // The package is captured by reference. That holds because it is declared before the
        // server and so is destroyed after it.
        HttpReply reply = HttpReply::text(200, package, "application/zip");
        // A body that ends with the connection has no announced length, so the client can't refuse
        // it from the headers and has to count what arrives.
        reply.framing = HttpReply::Framing::CloseDelimited;
        reply.piece_size = 1024;
        reply.endless = true;
        return reply;
    });
    auto context = trusting(dir.path(), description_text("2.0.0", digest, signed_size));
    auto args = download_args(server.url("/installer.zip"), dir / "out.zip");
    args["resume"] = digest;
    const auto outcome = run_download_command(args, context);
    EXPECT_EQ(outcome.error, "the package is larger than the 16384 bytes of the signed release");
    EXPECT_FALSE(fs::exists(dir / "out.zip"));
    EXPECT_FALSE(fs::exists(dir / ".partial-download.json")) << "nothing is left to continue";
    // Calling back() on an empty list is undefined, so the test stops here if no progress was
    // reported.
    ASSERT_FALSE(outcome.progress.empty());
    EXPECT_LE(outcome.progress.back()["progressTotal"].get<std::uint64_t>(), signed_size);
}

TEST(ReleaseEnforcement, ATricklingServerIsGivenUpByTheLowSpeedRule) {
    // One byte every half second: never silent, so only the low-speed rule
    // can end it (here below 1 KiB/s for 2 s instead of 60 s).
    LocalHttpServer server([](const RecordedRequest&) {
        // At two bytes a second these 1000 bytes would take over eight minutes, far longer than
        // the 2 s allowed for low speed.
        HttpReply reply = HttpReply::text(200, patterned_body(1000), "application/zip");
        reply.piece_size = 1;
        reply.pause_between_pieces = 500ms;
        return reply;
    });
    platform::ResponseSink sink;
    platform::HttpRequest request;
    request.url = server.url("/installer.zip");
    // Much longer than both the 500 ms pauses and the low-speed time, so the stall limit can't be
    // what ends the transfer.
    request.stall_limit = 30s;
    request.low_speed_bytes_per_second = 1024;
    request.low_speed_time = 2s;
    const auto sent = platform::send_request(request, sink);
    ASSERT_FALSE(sent);
    EXPECT_NE(sent.failure().text.find("too slow"), std::string::npos) << sent.failure().text;
}

TEST(ReleaseEnforcement, RefusalsAndFailedDownloadsAreOneLineOnStandardOutputWithTheirAddress) {
    TempDir dir;
    auto context = std::make_shared<TestContext>(test_policy());
    const std::string description = description_text("2.0.0", "digest");
    const std::string from = "https://u.example/sonara-update-mac/latest-mac.yml";
    // Signed with the trusted key but over other text. The key is therefore known, and the refusal
    // can name it and the expiry while the match with the file fails.
    const std::string other_signature = sign_description(dir.path(), "version: 9.9.9\n");
    // As minisign names the test key.
    const std::string test_key_id = "ACD171942AA6FDF7";
    struct Case {
        const char* what;
        Json args;
        std::string line;
    };
    const std::vector<Case> cases{
        {"no signature",
         {{"description", description}, {"url", from}},
         "release description refused: it has no signature (" + from + ")\n"},
        {"another file's signature",
         {{"description", description}, {"signature", other_signature}, {"url", from}},
         "release description refused: the signature does not match the file (key " + test_key_id +
             ", expires 2099-01-01T00:00:00Z, " + from + ")\n"},
        // The address comes from the page: it never adds a line of its own.
        {"an address of two lines",
         {{"description", description}, {"url", from + "\nrelease trusted"}},
         "release description refused: it has no signature\n"},
        {"no address", {{"description", description}}, "release description refused: it has no signature\n"},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStdout();
        const auto answer = call("trust_release", c.args, context);
        // The capture is ended before the ASSERT below: a fatal failure returns at once and would
        // leave standard output redirected for later tests.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line) << c.what;
        ASSERT_TRUE(answer) << c.what;
        EXPECT_FALSE(answer->ok()) << c.what;
    }

    // The trust_release calls above were all refused, so this context still trusts no release and
    // nothing has to listen at this address.
    const std::string package_url = "http://127.0.0.1:9/sonara-update-mac/installer.zip";
    ::testing::internal::CaptureStdout();
    const auto outcome = run_download_command(download_args(package_url, dir / "out.zip"), context);
    ASSERT_TRUE(outcome.error);
    // The expected line is built from the returned error, so this checks the form of the line and
    // not the wording of the error.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "download failed: " + *outcome.error + " (" + package_url + ")\n");
}
