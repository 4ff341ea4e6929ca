/*
 * Runs the fs_mkdir, fs_remove and verify_file commands against a real temporary directory tree
 * and checks both the answer and what is left on disk. A test builds its own Downloads, which
 * points a shared TestContext at a temporary cache folder; resolved() and rejected() then issue a
 * command, assert how it ended and hand back the value or the error text. Bait files in a
 * neighbouring home folder are compared afterwards, so a command that followed a link out of the
 * download folder shows up even if its answer looked right.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "temp_dir.hpp"
#include "test_context.hpp"

using namespace installer::testing;
namespace fs = std::filesystem;

namespace {

// The temporary stream is closed at the end of the statement, so the text is on disk before the
// next line runs. The parent folder has to exist already, and an existing file is overwritten.
void write_file(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Gives the first line only, without its newline, which is enough for the one-line texts used
// here. A missing file reads as an empty string, so a deleted bait file fails a comparison with
// "keep me".
std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

// A cache folder with the installer's download folder in it, and a "home"
// beside it holding what must never be touched.
struct Downloads {
    // Declared first because the paths below are built from it in declaration order.
    TempDir root;
    // Every run() passes this same context, so a test can change it midway and the next command
    // sees the change.
    std::shared_ptr<TestContext> context = std::make_shared<TestContext>();
    fs::path cache = root / "cache";
    // The context is told the cache folder only, so this name has to match the one the commands
    // use beneath it.
    fs::path folder = cache / "marlow-sonara-installer";
    fs::path home = root / "home";

    Downloads() {
        context->cache = cache;
        fs::create_directories(folder);
        fs::create_directories(home / "Documents");
        write_file(home / ".bashrc", "keep me");
        write_file(home / "Documents" / "thesis.odt", "keep me");
    }

    // An empty result means that no command took the name, which is told apart from a command that
    // answered with a failure.
    std::optional<installer::commands::Answer> run(const std::string& command, const Json& args) {
        return call(command, args, context);
    }
    // An unhandled command comes back as a null Json, which would satisfy a caller's is_null()
    // check; the expectation in here is what fails the test in that case.
    Json resolved(const std::string& command, const Json& args) {
        const auto answer = run(command, args);
        EXPECT_TRUE(answer && answer->ok())
            << command << " " << args.dump() << " -> " << (answer ? answer->value().dump() : "unhandled");
        return answer ? answer->value() : Json();
    }
    std::string rejected(const std::string& command, const Json& args) {
        const auto answer = run(command, args);
        EXPECT_TRUE(answer && !answer->ok()) << command << " " << args.dump();
        return rejection_text(answer);
    }
    // One bait file sits at the top of home and one a level down, so a removal that reached either
    // home or Documents is noticed.
    void expect_home_untouched() const {
        EXPECT_EQ(read_file(home / ".bashrc"), "keep me");
        EXPECT_EQ(read_file(home / "Documents" / "thesis.odt"), "keep me");
    }
};

}  // namespace

// Neither call passes "recursive", and the first path is a plain file rather than a folder: being
// there is enough, and its content must survive.
TEST(FsMkdir, ExistingPathsCountAsDone) {
    Downloads downloads;
    write_file(downloads.folder / "plain", "keep me");
    EXPECT_TRUE(downloads.resolved("fs_mkdir", {{"path", (downloads.folder / "plain").string()}}).is_null());
    EXPECT_EQ(read_file(downloads.folder / "plain"), "keep me");
    EXPECT_TRUE(downloads.resolved("fs_mkdir", {{"path", downloads.folder.string()}}).is_null());
}

TEST(FsMkdir, MissingParentNeedsRecursive) {
    Downloads downloads;
    const auto chain = downloads.folder / "a" / "b" / "c";
    // A missing flag, false and null all have to mean the same: only the last component may be
    // created. Here "a" and "b" are absent as well, so each form fails.
    for (const Json& args : {Json{{"path", chain.string()}}, Json{{"path", chain.string()}, {"recursive", false}},
                             Json{{"path", chain.string()}, {"recursive", nullptr}}}) {
        EXPECT_EQ(downloads.rejected("fs_mkdir", args), "No such file or directory (os error 2)");
    }
    EXPECT_TRUE(downloads.resolved("fs_mkdir", {{"path", chain.string()}, {"recursive", true}}).is_null());
    EXPECT_TRUE(fs::is_directory(chain));
    EXPECT_TRUE(downloads.resolved("fs_mkdir", {{"path", chain.string()}, {"recursive", true}}).is_null());
}

// The page makes its folder on a first run, when even the cache folder may be missing.
TEST(FsMkdir, RecursiveMakesTheDownloadFolderAndTheCacheFolderAboveIt) {
    Downloads downloads;
    // The constructor made both folders; removing the cache folder takes the download folder with
    // it.
    fs::remove_all(downloads.cache);
    EXPECT_EQ(downloads.rejected("fs_mkdir", {{"path", downloads.folder.string()}}),
              "No such file or directory (os error 2)");
    EXPECT_TRUE(downloads.resolved("fs_mkdir", {{"path", downloads.folder.string()}, {"recursive", true}}).is_null());
    EXPECT_TRUE(fs::is_directory(downloads.folder));
}

TEST(FsMkdir, NewFoldersFollowTheFileCreationMask) {
    Downloads downloads;
    // New folders start from 0777, and 0777 without the bits of 027 is 0750: everything for the
    // owner, read and enter for the group, nothing for others. The mask belongs to the whole
    // process, so it is put back straight after the call.
    const mode_t old_mask = ::umask(027);
    downloads.resolved("fs_mkdir", {{"path", (downloads.folder / "masked").string()}});
    ::umask(old_mask);
    EXPECT_EQ(fs::status(downloads.folder / "masked").permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

TEST(FsRemove, RemovesTreesButNotPlainFiles) {
    Downloads downloads;
    const auto& dir = downloads.folder;
    fs::create_directories(dir / "tree" / "sub");
    write_file(dir / "tree" / "sub" / "f", "x");
    // Removing the tree has to delete these two links themselves. Following the first would empty
    // home, and following the second would hit .bashrc.
    fs::create_symlink(downloads.home, dir / "tree" / "sub" / "inner-link");
    fs::create_symlink(downloads.home / ".bashrc", dir / "tree" / "file-link");
    write_file(dir / "plain", "x");
    const auto remove = [&](const fs::path& path) { return downloads.run("fs_remove", {{"dir", path.string()}}); };

    // A missing target counts as removed, even when its parent is missing too.
    EXPECT_EQ(remove(dir / "missing")->value(), nullptr);
    EXPECT_EQ(remove(dir / "missing" / "below")->value(), nullptr);

    EXPECT_EQ(remove(dir / "tree")->value(), nullptr);
    // symlink_status does not follow links, so even a dangling link left under this name would
    // count as still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
    downloads.expect_home_untouched();

    EXPECT_EQ(remove(dir / "plain")->failure_text(), "Io error. Look inside err_kind for more details.");
    EXPECT_TRUE(fs::exists(dir / "plain"));

    // The download folder itself may be removed, and removing it twice is no error, but the cache
    // folder above it stays.
    EXPECT_EQ(remove(dir)->value(), nullptr);
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_EQ(remove(dir)->value(), nullptr) << "gone already";
    EXPECT_TRUE(fs::is_directory(downloads.cache));
}

// A script in the page names a path; only the download folder and what it
// holds can be reached, and never through a link, wherever the link is.
TEST(FileCalls, ReachNothingOutsideTheDownloadFolderNorThroughALink) {
    Downloads downloads;
    const auto& dir = downloads.folder;
    const auto& home = downloads.home;
    fs::create_symlink(home, dir / "to-home");
    fs::create_symlink(home / ".bashrc", dir / "to-bashrc");
    fs::create_directories(dir / "real");
    fs::create_symlink(home, dir / "real" / "deeper-link");
    ::mkfifo((dir / "pipe").c_str(), 0600);
    fs::create_directories(downloads.cache / "other" / "kept");
    // The message repeats the path exactly as it was given, with any ".." or trailing slash still
    // in it.
    const auto outside = [&](const std::string& path) {
        return "refused: " + path + " is not inside the installer's download folder " + dir.string();
    };
    // Used where the link lies on the way to the target, and names that link. A path that ends at
    // a link gets the shorter "is a link" text instead.
    const auto through = [&](const std::string& path, const fs::path& link) {
        return "refused: " + path + " leads through the link " + link.string();
    };
    const std::string folder = dir.string();

    struct Case {
        std::string command;
        Json args;
        std::string error;
    };
    // Dot components are refused, not resolved. Read as text, to-home/../home/Documents stays
    // inside the folder, but the system would follow the link to home, step up to the root and end
    // in the real Documents. The folder name with "2" appended shares the prefix as a string yet
    // is a sibling, so comparing has to go by component. /dev/zero never ends and a pipe without a
    // writer can block on opening, so both have to be refused before any reading.
    const std::vector<Case> cases{
        {"fs_remove", {{"dir", folder + "/to-home/"}}, "refused: " + folder + "/to-home/ is a link"},
        {"fs_remove", {{"dir", folder + "/to-home"}}, "refused: " + folder + "/to-home is a link"},
        {"fs_remove",
         {{"dir", folder + "/to-home/Documents"}},
         through(folder + "/to-home/Documents", dir / "to-home")},
        {"fs_remove", {{"dir", folder + "/to-home/../home/Documents"}}, outside(folder + "/to-home/../home/Documents")},
        {"fs_remove",
         {{"dir", folder + "/real/deeper-link/Documents"}},
         through(folder + "/real/deeper-link/Documents", dir / "real" / "deeper-link")},
        {"fs_remove", {{"dir", folder + "/../other"}}, outside(folder + "/../other")},
        {"fs_remove", {{"dir", folder + "/./to-home"}}, outside(folder + "/./to-home")},
        {"fs_remove", {{"dir", downloads.cache.string()}}, outside(downloads.cache.string())},
        {"fs_remove", {{"dir", folder + "2"}}, outside(folder + "2")},
        {"fs_remove", {{"dir", "marlow-sonara-installer"}}, outside("marlow-sonara-installer")},
        {"fs_remove", {{"dir", "/"}}, outside("/")},
        {"fs_remove", {{"dir", home.string()}}, outside(home.string())},
        {"fs_mkdir",
         {{"path", (home / ".config" / "autostart").string()}, {"recursive", true}},
         outside((home / ".config" / "autostart").string())},
        {"fs_mkdir",
         {{"path", folder + "/to-home/.config"}, {"recursive", true}},
         through(folder + "/to-home/.config", dir / "to-home")},
        {"fs_mkdir", {{"path", folder + "/to-home"}}, "refused: " + folder + "/to-home is a link"},
        {"verify_file", {{"filepath", "/dev/zero"}, {"sha512", "x"}}, outside("/dev/zero")},
        {"verify_file",
         {{"filepath", (home / ".bashrc").string()}, {"sha512", "x"}},
         outside((home / ".bashrc").string())},
        {"verify_file",
         {{"filepath", folder + "/to-bashrc"}, {"sha512", "x"}},
         "refused: " + folder + "/to-bashrc is a link"},
        {"verify_file",
         {{"filepath", folder + "/pipe"}, {"sha512", "x"}},
         "refused: " + folder + "/pipe is not a plain file"},
        {"verify_file", {{"filepath", folder}, {"sha512", "x"}}, "refused: " + folder + " is not a plain file"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(downloads.rejected(c.command, c.args), c.error) << c.command << " " << c.args.dump();
    }
    downloads.expect_home_untouched();
    // Two fs_mkdir cases aim here, one directly and one through to-home.
    EXPECT_FALSE(fs::exists(home / ".config"));
    EXPECT_TRUE(fs::is_symlink(dir / "to-home"));
    EXPECT_TRUE(fs::exists(downloads.cache / "other" / "kept"));

    // Without a cache folder there is no download folder, and nothing to reach.
    downloads.context->cache.reset();
    // Comes last because it changes the context. The path named here is the valid download folder,
    // so only the missing cache folder can be the reason for the refusal.
    EXPECT_NE(downloads.rejected("fs_remove", {{"dir", folder}}).find("download folder is unknown"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir));
}

// A download folder that is itself a link is never followed, whatever the call.
TEST(FileCalls, ADownloadFolderThatIsALinkIsRefused) {
    Downloads downloads;
    fs::remove_all(downloads.folder);
    fs::create_symlink(downloads.home, downloads.folder);
    const std::string folder = downloads.folder.string();
    const std::string refusal = "refused: the download folder " + folder + " is a link";
    EXPECT_EQ(downloads.rejected("fs_remove", {{"dir", folder}}), refusal);
    // Documents does exist behind the link, so a command that followed it would delete a bait
    // file.
    EXPECT_EQ(downloads.rejected("fs_remove", {{"dir", folder + "/Documents"}}), refusal);
    EXPECT_EQ(downloads.rejected("fs_mkdir", {{"path", folder}, {"recursive", true}}), refusal);
    EXPECT_EQ(downloads.rejected("fs_mkdir", {{"path", folder + "/new"}, {"recursive", true}}), refusal);
    EXPECT_EQ(downloads.rejected("verify_file", {{"filepath", folder + "/.bashrc"}, {"sha512", "x"}}), refusal);
    downloads.expect_home_untouched();
    // Looked up under home, since that is where the folder would appear if fs_mkdir had gone
    // through the link.
    EXPECT_FALSE(fs::exists(downloads.home / "new"));
}
