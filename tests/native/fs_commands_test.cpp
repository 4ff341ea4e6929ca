#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "mount_namespace.hpp"
#include "temp_dir.hpp"
#include "test_context.hpp"

using namespace installer::testing;
namespace fs = std::filesystem;

namespace {

Json resolved(const std::string& command, const Json& args) {
    const auto answer = call(command, args);
    EXPECT_TRUE(answer && answer->ok()) << command << " " << args.dump() << " -> " << (answer ? answer->value().dump() : "unhandled");
    return answer ? answer->value() : Json();
}

std::string rejected(const std::string& command, const Json& args) {
    const auto answer = call(command, args);
    EXPECT_TRUE(answer && !answer->ok()) << command << " " << args.dump();
    return answer && answer->value().is_string() ? answer->value().get<std::string>() : std::string();
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace

TEST(FsMkdir, ExistingPathsCountAsDone) {
    TempDir dir;
    write_file(dir / "plain", "keep me");
    EXPECT_TRUE(resolved("fs_mkdir", {{"path", (dir / "plain").string()}}).is_null());
    EXPECT_TRUE(fs::is_regular_file(dir / "plain"));
    std::ifstream in(dir / "plain");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
}

TEST(FsMkdir, MissingParentNeedsRecursive) {
    TempDir dir;
    const auto chain = dir / "a" / "b" / "c";
    EXPECT_EQ(rejected("fs_mkdir", {{"path", chain.string()}}), "No such file or directory (os error 2)");
    EXPECT_EQ(rejected("fs_mkdir", {{"path", chain.string()}, {"recursive", false}}),
              "No such file or directory (os error 2)");
    EXPECT_EQ(rejected("fs_mkdir", {{"path", chain.string()}, {"recursive", nullptr}}),
              "No such file or directory (os error 2)");
    EXPECT_TRUE(resolved("fs_mkdir", {{"path", chain.string()}, {"recursive", true}}).is_null());
    EXPECT_TRUE(fs::is_directory(chain));
    EXPECT_TRUE(resolved("fs_mkdir", {{"path", chain.string()}, {"recursive", true}}).is_null());
}

TEST(FsMkdir, NewFoldersFollowTheFileCreationMask) {
    TempDir dir;
    const mode_t old_mask = ::umask(027);
    resolved("fs_mkdir", {{"path", (dir / "masked").string()}});
    ::umask(old_mask);
    EXPECT_EQ(fs::status(dir / "masked").permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

TEST(FsMkdir, FullDeviceGivesTheSystemText) {
    TempDir dir;
    const auto mount_point = (dir / "tiny").string();
    fs::create_directories(mount_point);
    const auto out = in_private_mount_namespace([&] {
        // One inode: the root of the file system itself, so nothing more fits.
        if (!mount_tmpfs(mount_point, "size=64k,nr_inodes=1")) return std::string("mount failed");
        const auto answer = call("fs_mkdir", {{"path", mount_point + "/new"}, {"recursive", true}});
        return answer->value().dump();
    });
    if (!out) GTEST_SKIP() << "no private mount namespaces on this machine (needs root)";
    EXPECT_NE(out->find("(os error 28)"), std::string::npos) << *out;
}

TEST(FsRemove, RemovesTreesAndLinksButNotPlainFiles) {
    TempDir cache;
    auto context = std::make_shared<TestContext>();
    context->cache = cache.path();
    const auto dir = cache / "marlow-sonara-installer";
    fs::create_directories(dir / "tree" / "sub");
    write_file(dir / "tree" / "sub" / "f", "x");
    fs::create_directories(cache / "target");
    write_file(cache / "target" / "kept", "x");
    fs::create_symlink(cache / "target", dir / "tree" / "inner-link");
    fs::create_symlink(cache / "target", dir / "link-to-dir");
    write_file(dir / "plain", "x");
    const auto remove = [&](const fs::path& path) { return call("fs_remove", {{"dir", path.string()}}, context); };

    EXPECT_EQ(remove(dir / "missing")->value(), nullptr);

    EXPECT_EQ(remove(dir / "tree")->value(), nullptr);
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_TRUE(fs::exists(cache / "target" / "kept")) << "links inside a tree are not followed";

    EXPECT_EQ(remove(dir / "link-to-dir")->value(), nullptr);
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir / "link-to-dir")));
    EXPECT_TRUE(fs::exists(cache / "target" / "kept"));

    EXPECT_EQ(remove(dir / "plain")->value(), "Io error. Look inside err_kind for more details.");
    EXPECT_TRUE(fs::exists(dir / "plain"));

    EXPECT_EQ(remove(dir)->value(), nullptr);
    EXPECT_FALSE(fs::exists(dir));
}

// A script in the page cannot remove anything but the download folder.
TEST(FsRemove, RefusesEverythingOutsideTheDownloadFolder) {
    TempDir cache;
    auto context = std::make_shared<TestContext>();
    context->cache = cache.path();
    const auto ours = cache / "marlow-sonara-installer";
    fs::create_directories(ours);
    fs::create_directories(cache / "other" / "kept");
    fs::create_symlink(cache / "other", cache / "marlow-sonara-installer-link");
    for (const auto& path : {cache.path(), cache / "other", ours / ".." / "other", cache / "marlow-sonara-installer-link",
                             cache / "marlow-sonara-installer2", fs::path("marlow-sonara-installer"), fs::path("/")}) {
        const auto answer = call("fs_remove", {{"dir", path.string()}}, context);
        ASSERT_TRUE(answer && !answer->ok()) << path;
        EXPECT_EQ(answer->value(), "refused to remove " + path.string() +
                                       ": only the installer's own download folder may be removed");
    }
    EXPECT_TRUE(fs::exists(cache / "other" / "kept"));
    context->cache.reset();
    EXPECT_FALSE(call("fs_remove", {{"dir", ours.string()}}, context)->ok());
    EXPECT_TRUE(fs::exists(ours));
}
