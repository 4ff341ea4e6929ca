/*
 * Exercises the search-path lookup and the running-executable query on real files. Each lookup
 * runs against a small tree that make_file fills with chosen mode bits, and found_or_error folds
 * success and failure into one variant, so a single comparison checks either the exact path or the
 * exact error number.
 */
#include "platform/program_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <variant>

#include "temp_dir.hpp"

namespace {

using installer::platform::find_program;
using installer::testing::TempDir;
namespace fs = std::filesystem;

std::variant<fs::path, int> found_or_error(const installer::platform::Outcome<fs::path>& found) {
    if (found) return *found;
    return found.failure().os_error;
}

void make_file(const fs::path& path, mode_t mode) {
    fs::create_directories(path.parent_path());
    // The unnamed stream closes at the end of this statement. Setting the mode afterwards gives
    // exactly the bits asked for, whatever the umask.
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), mode);
}

// The lookup a shell makes: folders in order, an empty entry for the current
// folder, files we may not run passed over but remembered for the error.
TEST(ProgramFiles, FindsTheFirstProgramWeMayRunOnTheSearchPath) {
    TempDir root;
    make_file(root / "locked/tool", 0644);
    make_file(root / "open/tool", 0755);
    make_file(root / "later/tool", 0755);
    // A folder normally has execute bits too, so a lookup that tested only those would wrongly
    // stop here.
    fs::create_directories(root / "folder-named-tool/tool");
    make_file(root / "only-locked/tool", 0644);
    const std::string locked = (root / "locked").string(), open = (root / "open").string(),
                      later = (root / "later").string(), folder = (root / "folder-named-tool").string(),
                      only_locked = (root / "only-locked").string(), empty = (root / "empty").string();

    struct Case {
        std::string search_path;
        std::variant<fs::path, int> expected;  // the path, or the error number
    };
    // In the fourth row the last folder has no tool at all, yet EACCES from the middle one must
    // survive as the answer.
    const Case cases[] = {
        {locked + ":" + open + ":" + later, root / "open/tool"},
        {folder + ":" + later, root / "later/tool"},
        {only_locked, EACCES},
        {empty + ":" + only_locked + ":" + empty, EACCES},
        {empty, ENOENT},
        {"", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search_path);
        EXPECT_EQ(found_or_error(find_program("tool", c.search_path)), c.expected);
    }

    // An empty entry, leading or trailing, is the current folder.
    const auto previous = fs::current_path();
    // The current folder belongs to the whole process, so it is put back before the temporary tree
    // goes away.
    fs::current_path(root / "open");
    const std::variant<fs::path, int> here = fs::path("./tool");
    EXPECT_EQ(found_or_error(find_program("tool", ":" + empty)), here);
    EXPECT_EQ(found_or_error(find_program("tool", empty + ":")), here);
    fs::current_path(previous);
}

TEST(ProgramFiles, TheRunningExecutableIsThisTestProgram) {
    const auto executable = installer::platform::running_executable();
    ASSERT_TRUE(executable);
    EXPECT_EQ(executable->filename(), "native_tests");
}

}  // namespace
