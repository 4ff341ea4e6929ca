/*
 * Checks which package downloads are allowed once a release has been trusted: where the package
 * may come from, where it may be written and what may be sent along. The first test calls the URL
 * check directly with a table of addresses. The other two build a ScopedDownload, have its
 * trusting() accept a signed description, and run the download command with the context it
 * returns. Refusals are compared word for word, and the server's request list shows whether
 * anything went out.
 */
#include <gtest/gtest.h>

#include "commands/package_source.hpp"
#include "download_call.hpp"
#include "local_http_server.hpp"
#include "platform/file_digest.hpp"
#include "release_signing.hpp"
#include "temp_dir.hpp"

using namespace installer::testing;
namespace fs = std::filesystem;
namespace commands = installer::commands;

namespace {

// The installer's download folder in a test cache folder, an update server
// that serves the signed package under its base, and a home beside them
// holding what must not be touched.
struct ScopedDownload {
    // Order matters here: root comes before the paths built from it, and package before the server
    // whose handler reads it. The handler also holds this object's address, so the struct must
    // stay where it was created.
    TempDir root;
    std::string package = patterned_body(2048);
    // Every path is answered with the package, so a wrong URL would download without trouble if it
    // were requested. A refusal can therefore only come from the command itself.
    LocalHttpServer server{[this](const RecordedRequest&) { return HttpReply::text(200, package, "application/zip"); }};
    fs::path folder = root / "cache" / "marlow-sonara-installer";
    fs::path home = root / "home";

    ScopedDownload() {
        fs::create_directories(folder);
        fs::create_directories(home);
        write_text(home / ".bashrc", "keep me");
    }

    // Returns a context in which version 2.0.0 has been accepted through trust_release, with
    // signed_path as the package's place in the signed description. Downloads that depend on the
    // signed name must use this same context, since a new one has accepted nothing.
    std::shared_ptr<TestContext> trusting(const std::string& signed_path) {
        // The digest has to come from a file, so a copy of the package is written to the root,
        // outside the download folder the tests look at.
        write_text(root / "reference.zip", package);
        const auto digest = *installer::platform::sha512_base64_of_file(root / "reference.zip");
        auto context = std::make_shared<TestContext>(test_policy());
        context->cache = root / "cache";
        context->data = root / "data";
        fs::create_directories(root / "data");
        // The only update server is this one with its base path, so other paths on the same host
        // and port lie outside it.
        context->servers = std::vector<std::string>{server.url("/sonara-update-mac")};
        const auto description = description_text("2.0.0", digest, package.size(), signed_path);
        const auto answer =
            call("trust_release",
                 {{"description", description}, {"signature", sign_description(root.path(), description)}}, context);
        EXPECT_TRUE(answer && answer->ok()) << (answer ? answer->value().dump() : "not handled");
        return context;
    }
};

}  // namespace

// The package's URL is the update server's base joined with the signed path,
// its segments %-encoded as the page encodes them.
TEST(DownloadScope, ThePackageComesFromAnUpdateServerUnderItsSignedName) {
    ScopedDownload scoped;
    const std::string base = scoped.server.url("/sonara-update-mac");
    // The allowed base is second in the list, so the check has to look past the first server.
    const std::vector<std::string> servers{"http://elsewhere.example/x", base};
    struct Case {
        const char* what;
        std::string url;
        std::string signed_path;
        std::optional<std::string> refusal;  // the words after the URL
    };
    const std::vector<Case> cases{
        {"plain name", base + "/installer.zip", "installer.zip", std::nullopt},
        {"signed with a leading /", base + "/installer.zip", "/installer.zip", std::nullopt},
        {"a space, encoded", base + "/Marlow%20Sonara.zip", "Marlow Sonara.zip", std::nullopt},
        {"a folder and other characters, encoded", base + "/mac/Marlow%20Sonara%20%231%2B%C3%A9.zip",
         "mac/Marlow Sonara #1+\xc3\xa9.zip", std::nullopt},
        {"the scheme and host in capitals", "HTTP://127.0.0.1" + base.substr(16) + "/installer.zip", "installer.zip",
         std::nullopt},
        {"an absolute signed path, as signed", "https://cdn.example/p/Marlow%20Sonara.zip",
         "https://cdn.example/p/Marlow%20Sonara.zip", std::nullopt},
        {"an absolute signed path, written otherwise", "https://cdn.example/p/Marlow Sonara.zip",
         "https://cdn.example/p/Marlow%20Sonara.zip",
         "is not the signed release's https://cdn.example/p/Marlow%20Sonara.zip"},
        {"a space, not encoded", base + "/Marlow Sonara.zip", "Marlow Sonara.zip", std::nullopt},
        {"another host, the signed name", "http://evil.example/sonara-update-mac/installer.zip", "installer.zip",
         "is not the signed release's installer.zip on an update server"},
        {"another path on the server", scoped.server.url("/collect/installer.zip"), "installer.zip",
         "is not the signed release's installer.zip on an update server"},
        {"a name that only ends like the signed one", base + "/my-installer.zip", "installer.zip",
         "is not the signed release's installer.zip on an update server"},
        {"a query", base + "/installer.zip?data=secret", "installer.zip", "has a query or a fragment"},
        {"a fragment", base + "/installer.zip#x", "installer.zip", "has a query or a fragment"},
        {"a malformed escape", base + "/Marlow%2GSonara.zip", "Marlow Sonara.zip", "holds a malformed %-escape"},
        {"a cut escape", base + "/installer.zip%2", "installer.zip", "holds a malformed %-escape"},
        {"an escaped line feed", base + "/a%0Ab.zip", "a\nb.zip", "holds a malformed %-escape"},
        {"an escaped way up", base + "/x/%2E%2E/installer.zip", "x/../installer.zip",
         "holds a \".\" or \"..\" segment"},
        {"not http", "ftp://127.0.0.1/sonara-update-mac/installer.zip", "installer.zip", "is not an http(s) address"},
    };
    for (const auto& c : cases) {
        const auto checked = commands::check_package_source(c.url, c.signed_path, servers);
        if (!c.refusal) {
            EXPECT_TRUE(checked) << c.what << ": " << (checked ? "" : checked.failure().text);
        } else {
            // An address let through by mistake shows up as "allowed" beside the refusal that was
            // expected.
            EXPECT_EQ(checked ? "allowed" : checked.failure().text,
                      "refused: the package URL " + c.url + " " + *c.refusal)
                << c.what;
        }
    }
    // Unsigned releases (a build without keys): anything below an update server's base.
    EXPECT_TRUE(commands::check_package_source(base + "/any.zip", std::nullopt, servers));
    // The base must end at a segment boundary: "/sonara-update-macx/any.zip" begins with the same
    // characters but is another folder.
    EXPECT_FALSE(commands::check_package_source(base + "x/any.zip", std::nullopt, servers));
    EXPECT_FALSE(commands::check_package_source(scoped.server.url("/other/any.zip"), std::nullopt, servers));
}

// Runs the whole way from signed description to file on disk. The signed name has a plain space
// and the request must carry %20, while the local file may have a name of its own.
TEST(DownloadScope, ASignedNameWithASpaceDownloads) {
    ScopedDownload scoped;
    auto context = scoped.trusting("Marlow Sonara.zip");
    const auto url = scoped.server.url("/sonara-update-mac/Marlow%20Sonara.zip");
    const auto outcome = run_download_command(download_args(url, scoped.folder / "installer-2.0.0.zip"), context);
    EXPECT_EQ(outcome.error, std::nullopt);
    EXPECT_EQ(file_text(scoped.folder / "installer-2.0.0.zip"), scoped.package);
    ASSERT_EQ(scoped.server.requests().size(), 1u);
    EXPECT_EQ(scoped.server.requests()[0].target, "/sonara-update-mac/Marlow%20Sonara.zip");
}

// A granted download whose arguments reach past its scope: refused before a
// byte is asked for, and nothing on disk is touched.
TEST(DownloadScope, RefusesOtherFilesHostsAndBodiesBeforeAnythingIsSent) {
    ScopedDownload scoped;
    // The release is trusted before the links are planted, so each refusal below concerns the
    // download's arguments and not a missing release.
    auto context = scoped.trusting("installer.zip");
    // Two kinds of link: a folder link on the way to the target, and a link that is the target
    // itself. Following either would overwrite the .bashrc in the home folder, and each has its
    // own refusal text.
    fs::create_symlink(scoped.home, scoped.folder / "to-home");
    fs::create_symlink(scoped.home / ".bashrc", scoped.folder / "installer.zip");
    const std::string good_url = scoped.server.url("/sonara-update-mac/installer.zip");
    const auto good_file = scoped.folder / "installer-2.0.0.zip";
    const std::string folder = scoped.folder.string();
    struct Case {
        const char* what;
        Json args;
        std::string refusal;
    };
    const auto with = [&](const std::string& url, const fs::path& file) { return download_args(url, file); };
    // File and URL are both acceptable here, which leaves the added body as the only reason to
    // refuse.
    Json with_body = with(good_url, good_file);
    with_body["body"] = "page data";
    // The ".." case starts with the download folder's own path, so comparing prefixes alone would
    // accept it. The localhost case has the right port and path and differs only in how the host
    // is written, which is enough to refuse it.
    const std::vector<Case> cases{
        {"into the home folder", with(good_url, scoped.home / ".bashrc"),
         "refused: " + (scoped.home / ".bashrc").string() + " is not inside the installer's download folder " + folder},
        {"out of the folder by ..", with(good_url, scoped.folder / ".." / ".." / "home" / ".bashrc"),
         "refused: " + (scoped.folder / ".." / ".." / "home" / ".bashrc").string() +
             " is not inside the installer's download folder " + folder},
        {"through a link in the folder", with(good_url, scoped.folder / "to-home" / ".bashrc"),
         "refused: " + folder + "/to-home/.bashrc leads through the link " + folder + "/to-home"},
        {"onto a link in the folder", with(good_url, scoped.folder / "installer.zip"),
         "refused: " + folder + "/installer.zip is a link"},
        {"from another host",
         with("http://localhost:" + std::to_string(scoped.server.port()) + "/sonara-update-mac/installer.zip",
              good_file),
         "refused: the package URL http://localhost:" + std::to_string(scoped.server.port()) +
             "/sonara-update-mac/installer.zip is not the signed release's installer.zip on an update server"},
        {"with a body", with_body, "refused: the download of a package sends no body"},
    };
    for (const auto& c : cases) EXPECT_EQ(run_download_command(c.args, context).error, c.refusal) << c.what;
    // Checked after all cases, so one request from any of them fails the test.
    EXPECT_TRUE(scoped.server.requests().empty());
    EXPECT_EQ(file_text(scoped.home / ".bashrc"), "keep me");
    // The last two cases name this file, so even an empty one would show that a refusal came too
    // late.
    EXPECT_FALSE(fs::exists(good_file));
}
