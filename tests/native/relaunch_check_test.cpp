// The relaunch check on real file trees. A start from the volume needs the
// bundle to really lie under /Volumes, which Linux does not have: those runs
// happen in a child with a private mount namespace whose root is a tmpfs
// holding bind mounts of the real top-level folders plus a /Volumes made of
// the test's own folders, so nothing on the machine is touched.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.hpp"

// POSIX leaves this declaration to the program. run_probe copies the list to build the child's
// environment.
extern char** environ;

namespace installer::testing {
namespace {

namespace fs = std::filesystem;

constexpr int CHECK_RETURNED = 3;  // the probe's status when the installer would go on in place
// Exit status of a child that could not enter its new root. It must stay apart from the statuses
// the probe itself gives (0, 2 and 3) and from 127 for a failed exec, because the tests turn it
// into a skip.
constexpr int NO_NAMESPACE = 77;
const std::string VOLUME = "/Volumes/Marlow Sonara Installer";
const std::string APP = "Marlow Sonara Installer.app";
const std::string EXECUTABLE_NAME = "Marlow Sonara Installer";
// Same text as VOLUME but another role: this one is the tail of the first output line, while
// VOLUME is a mount path passed as DETACH_VOLUME.
const std::string PREFIX = "/Volumes/Marlow Sonara Installer";

// A file that cannot be opened reads as "", so a missing record shows up as a failed comparison
// and not as an exception.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text, fs::perms perms) {
    fs::create_directories(path.parent_path());
    // The unnamed stream is closed before the mode is set, so a file can be given its text first
    // and then become read-only, as with 0444.
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, perms);
}

// A final newline adds no empty last line: "a\nb\n" and "a\nb" both give two lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Arguments recorded NUL-terminated, as the stand-ins write them.
std::vector<std::string> nul_separated(const std::string& text) {
    std::vector<std::string> parts;
    // Only text that ends in NUL becomes a part. "detach", NUL, "/Volumes/X", NUL, newline gives
    // two parts, and the trailing newline is dropped. Two NULs in a row give an empty part, so
    // empty arguments are kept.
    for (size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        parts.push_back(text.substr(start, end - start));
    }
    return parts;
}

mode_t mode_of(const fs::path& path) {
    // lstat looks at a link itself and not at its target. The mask below drops the file type and
    // keeps the permission, set-id and sticky bits.
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

struct ProbeRun {
    int status = -1;     // exit status, or 128 + signal
    std::string output;  // standard output
};

// A root that looks like this machine's, plus /Volumes/<name> for each
// folder in `volumes`, each of them a mount point of its own.
struct NewRoot {
    std::string root;
    // An empty link_target marks a real folder that enter() must bind; otherwise enter() makes a
    // link with that target.
    struct Entry {
        std::string name, link_target;
    };
    std::vector<Entry> top_level;
    std::vector<std::pair<std::string, std::string>> volume_binds;  // host folder, path inside

    // All directory reading happens here, in the parent and before the fork. The object is a
    // snapshot: volumes added after construction do not appear in the child.
    NewRoot(const fs::path& where, const fs::path& volumes) : root(where.native()) {
        fs::create_directories(where);
        for (const auto& entry : fs::directory_iterator("/")) {
            const auto name = entry.path().filename().native();
            // The link test has to come first because is_directory follows links. On a system
            // where /bin points to usr/bin, it would otherwise be recorded as a folder. Plain
            // files directly under / are left out.
            if (entry.is_symlink()) top_level.push_back({name, fs::read_symlink(entry.path()).native()});
            else if (entry.is_directory()) top_level.push_back({name, ""});
        }
        for (const auto& volume : fs::directory_iterator(volumes)) {
            volume_binds.emplace_back(volume.path().native(), "/Volumes/" + volume.path().filename().native());
        }
    }

    // Runs in the forked child: only system calls on prepared strings.
    bool enter() const {
        // The new namespace starts as a copy of the parent's mounts, and these may still share
        // events with the host. Marking the whole tree private keeps the mounts below from
        // spreading back. Without the needed privilege unshare fails, and the test is skipped.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return false;
        }
        // The tmpfs hides the host folder underneath, so the folders and links made from here on
        // live in memory and vanish with the namespace.
        if (::mount("tmpfs", root.c_str(), "tmpfs", 0, "mode=0755") != 0) return false;
        std::string path;
        for (const auto& entry : top_level) {
            path = root + "/" + entry.name;
            if (!entry.link_target.empty()) {
                // A relative target such as usr/bin still resolves, because the folder it leads
                // through is bound into the same new root.
                if (::symlink(entry.link_target.c_str(), path.c_str()) != 0) return false;
                continue;
            }
            const std::string source = "/" + entry.name;
            if (::mkdir(path.c_str(), 0755) != 0) return false;
            if (::mount(source.c_str(), path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) return false;
        }
        path = root + "/Volumes";
        if (::mkdir(path.c_str(), 0755) != 0) return false;
        for (const auto& [host, inside] : volume_binds) {
            path = root + inside;
            if (::mkdir(path.c_str(), 0755) != 0) return false;
            if (::mount(host.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
        }
        // chroot does not move the current folder, which would stay outside the new root without
        // the chdir.
        return ::chroot(root.c_str()) == 0 && ::chdir("/") == 0;
    }
};

// Runs the probe in a child. With `root`, the child first enters it.
ProbeRun run_probe(const std::vector<std::string>& arguments, const std::optional<std::string>& detach_volume,
                   const std::vector<std::string>& extra_environment = {}, const NewRoot* root = nullptr) {
    // An inherited DETACH_VOLUME is dropped so that the caller alone decides. nullopt leaves the
    // variable unset, while "" sets it to an empty value; the probe treats these as different
    // cases.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with("DETACH_VOLUME=")) environment.emplace_back(*entry);
    }
    if (detach_volume) environment.push_back("DETACH_VOLUME=" + *detach_volume);
    environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());

    const std::string program = PROBE_DIR "/relaunch_probe";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The pointers borrow from the strings in environment, so that vector must be complete by now.
    // A later push_back could move the strings and leave envp dangling.
    std::vector<char*> envp;
    for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    int pipe_ends[2];
    // A failed pipe gives the default run with status -1, which matches no status the tests
    // expect.
    if (::pipe(pipe_ends) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        // The root is entered between fork and exec, so only the child changes its view of the
        // files. _exit avoids running the test program's exit handlers and flushing its copied
        // buffers a second time.
        if (root != nullptr && !root->enter()) ::_exit(NO_NAMESPACE);
        ::dup2(pipe_ends[1], 1);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    ProbeRun run;
    char buffer[4096];
    // Output is drained before waiting for the child, since a child blocked on a full pipe would
    // never end. End of file comes once every holder of the write end has closed it, which is why
    // the parent closes its own copy first.
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, n);
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The second form follows the shell's habit: a child killed by signal 9 gives 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// The bundle is three levels above the executable: "/Applications/B.app/Contents/MacOS/x" gives
// "/Applications/B.app". The quotes are added without escaping, so paths with quotes, backslashes
// or control characters need their expected line written out by hand.
std::string first_line(const std::string& executable) {
    const auto bundle = fs::path(executable).parent_path().parent_path().parent_path().native();
    return "\"" + executable + "\", \"" + bundle + "\", " + PREFIX;
}

class RelaunchCheck : public ::testing::Test {
protected:
    // Must stay the first member: the paths below are initialised from it, in declaration order.
    TempDir temp;
    fs::path volumes = temp / "volumes";  // becomes /Volumes in the child's root
    fs::path user_temp = temp / "user-temp";
    fs::path tools = temp / "tools";  // the search path handed to the check
    fs::path open_record = temp / "open-record";
    fs::path hdiutil_record = temp / "hdiutil-record";

    void SetUp() override {
        fs::create_directories(volumes);
        fs::create_directories(user_temp);
        fs::create_directories(tools);
    }

    // `ending` is the last line of the recording `open` stand-in.
    void install_open(const std::string& ending) {
        // The arguments are recorded before the ending runs, so even an ending that kills the
        // shell leaves a record. The record is appended to, and a test that runs `open` more than
        // once has to remove it between runs to compare a single call.
        write_file(tools / "open",
                   "#!/bin/sh\nfor argument in \"$@\"; do printf '%s\\0' \"$argument\"; done >> '" +
                       open_record.native() + "'\n" + ending + "\n",
                   fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }

    // Call it once per test: copy_file throws when the target already exists.
    void install_hdiutil() { fs::copy_file(SOURCE_DIR "/platform/macos-stand-ins/hdiutil", tools / "hdiutil"); }

    // A small bundle with what a real one has: an executable, read-only
    // resources, a read-only folder and a framework's relative link.
    fs::path make_bundle(const std::string& volume_name) {
        const fs::path bundle = volumes / volume_name / APP;
        write_file(bundle / "Contents/MacOS" / EXECUTABLE_NAME, "#!/bin/sh\necho launched from \"$0\"\n",
                   fs::perms(0755));
        write_file(bundle / "Contents/Info.plist", "<plist/>\n", fs::perms(0644));
        write_file(bundle / "Contents/Resources/locked.txt", "read only\n", fs::perms(0444));
        write_file(bundle / "Contents/Frameworks/Kit.framework/Versions/A/Kit", "kit\n", fs::perms(0755));
        // The relative target "A" keeps the link valid wherever the bundle is copied.
        fs::create_directory_symlink("A", bundle / "Contents/Frameworks/Kit.framework/Versions/Current");
        // Comes last, because a folder without write permission would stop an ordinary user from
        // adding the files above.
        fs::permissions(bundle / "Contents/Resources", fs::perms(0555));
        return bundle;
    }

    // The path as the child sees it. On the host the same file lies under `volumes`, where
    // make_bundle puts it.
    std::string executable_in(const std::string& volume_name) const {
        return "/Volumes/" + volume_name + "/" + APP + "/Contents/MacOS/" + EXECUTABLE_NAME;
    }

    // Runs the probe as if started from the volume; nullopt when this machine
    // cannot give the child its own mount namespace.
    std::optional<ProbeRun> start_from(const std::string& volume_name, const std::string& stay = "0") {
        // The volumes are listed at this point, so make_bundle has to be called before start_from.
        const NewRoot root(temp / "root", volumes);
        auto run = run_probe({executable_in(volume_name), user_temp.native(), tools.native(), stay}, std::nullopt,
                             {"HDIUTIL_RECORD=" + hdiutil_record.native()}, &root);
        if (run.status == NO_NAMESPACE) return std::nullopt;
        return run;
    }

    // The four lines written before the outcome of `open` is known. Callers add the line for the
    // outcome they expect.
    std::vector<std::string> lines_until_open(const std::string& volume_name) const {
        const auto copy_folder = user_temp / "marlow-sonara";
        return {
            first_line(executable_in(volume_name)),
            "current volumes \"/Volumes/" + volume_name + "\"",
            "copy to \"" + copy_folder.native() + "\"",
            "open temp app from \"" + (copy_folder / APP).native() + "\"",
        };
    }
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// end the test itself. Inside a loop it therefore ends the remaining cases too. The run is bound
// by reference to the `_or_none` variable declared beside it.
#define START_FROM_VOLUME_OR_SKIP(run, ...)                                           \
    const auto run##_or_none = start_from(__VA_ARGS__);                               \
    if (!run##_or_none) GTEST_SKIP() << "no private mount namespace on this machine"; \
    const ProbeRun& run = *run##_or_none

TEST_F(RelaunchCheck, StartFromTheVolumeCopiesTheBundleStartsTheCopyAndEnds) {
    // A second mount of the same image gets " 1" and still counts.
    for (const std::string volume_name : {"Marlow Sonara Installer", "Marlow Sonara Installer 1"}) {
        SCOPED_TRACE(volume_name);
        fs::remove_all(volumes);
        fs::remove_all(user_temp);
        fs::create_directories(user_temp);
        fs::remove(open_record);
        const fs::path bundle = make_bundle(volume_name);
        install_open("exit 0");

        START_FROM_VOLUME_OR_SKIP(run, volume_name);

        EXPECT_EQ(run.status, 0);
        auto expected = lines_until_open(volume_name);
        expected.push_back("success exit current");
        EXPECT_EQ(lines_of(run.output), expected);

        const fs::path copy = user_temp / "marlow-sonara" / APP;
        // DETACH_VOLUME must name the volume really started from, including the " 1" of a second
        // mount, or the copy would later detach the wrong one.
        EXPECT_EQ(nul_separated(read_file(open_record)),
                  (std::vector<std::string>{"-n", copy.native(), "--env", "DETACH_VOLUME=/Volumes/" + volume_name}));

        // Modes are compared with the source bundle, so the read-only file (0444) and the
        // read-only folder (0555) must both arrive unchanged.
        for (const auto* inside :
             {"Contents", "Contents/MacOS/Marlow Sonara Installer", "Contents/Info.plist", "Contents/Resources",
              "Contents/Resources/locked.txt", "Contents/Frameworks/Kit.framework/Versions/A/Kit"}) {
            EXPECT_EQ(mode_of(copy / inside), mode_of(bundle / inside)) << inside;
        }
        EXPECT_EQ(read_file(copy / "Contents/Resources/locked.txt"), "read only\n");
        const auto link = copy / "Contents/Frameworks/Kit.framework/Versions/Current";
        EXPECT_TRUE(fs::is_symlink(link));
        // The link has to be copied as a link with its text untouched. Reading Kit through it then
        // shows that it leads to the copied framework.
        EXPECT_EQ(fs::read_symlink(link), "A");
        EXPECT_EQ(read_file(link / "Kit"), "kit\n");

        // The copy is a bundle that starts.
        const auto executable = copy / "Contents/MacOS" / EXECUTABLE_NAME;
        // The single quotes are needed because the path contains spaces. The script prints its own
        // $0, which proves that the copy ran and not the original.
        FILE* pipe = ::popen(("'" + executable.native() + "'").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char text[512] = {};
        const size_t got = std::fread(text, 1, sizeof text - 1, pipe);
        EXPECT_EQ(::pclose(pipe), 0);
        EXPECT_EQ(std::string(text, got), "launched from " + executable.native() + "\n");
    }
}

TEST_F(RelaunchCheck, LeftoverCopyIsReplaced) {
    make_bundle("Marlow Sonara Installer");
    install_open("exit 0");
    const fs::path copy = user_temp / "marlow-sonara" / APP;
    // The new bundle has no such file, so it disappears only if the old copy is removed and not
    // merely written over. The read-only Info.plist covers a file that both have.
    write_file(copy / "Contents/left-over.txt", "old\n", fs::perms(0444));
    write_file(copy / "Contents/Info.plist", "<old/>\n", fs::perms(0444));

    START_FROM_VOLUME_OR_SKIP(run, "Marlow Sonara Installer");

    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(fs::exists(copy / "Contents/left-over.txt"));
    EXPECT_EQ(read_file(copy / "Contents/Info.plist"), "<plist/>\n");
}

TEST_F(RelaunchCheck, FailingOpenLeavesTheInstallerRunningInPlace) {
    struct Case {
        std::optional<std::string> open_ending;  // nullopt: no `open` on the search path
        std::string last_line;
    };
    // The endings cover a normal exit with a code, a death by signal, which has no exit code and
    // so reads None, and a program that cannot be started at all.
    const Case cases[] = {
        {"exit 1", "status code Some(1)"},
        {"kill -9 $$", "status code None"},
        {std::nullopt, "open tmp No such file or directory (os error 2)"},
    };
    // Made once for the whole loop, so from the second case on the check also meets the copy left
    // by the case before.
    make_bundle("Marlow Sonara Installer");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last_line);
        // Removing a file that is not there is no error, so this also works on the first pass.
        fs::remove(tools / "open");
        if (c.open_ending) install_open(*c.open_ending);

        START_FROM_VOLUME_OR_SKIP(run, "Marlow Sonara Installer");

        EXPECT_EQ(run.status, CHECK_RETURNED);
        auto expected = lines_until_open("Marlow Sonara Installer");
        expected.push_back(c.last_line);
        EXPECT_EQ(lines_of(run.output), expected);
    }
}

TEST_F(RelaunchCheck, CopyFolderThatIsAFileGivesCopyErrAndGoesOnInPlace) {
    make_bundle("Marlow Sonara Installer");
    install_open("exit 0");
    // A plain file takes the place of the folder the copy should go into, so copying fails with
    // ENOTDIR, number 20.
    write_file(user_temp / "marlow-sonara", "not a folder\n", fs::perms(0644));

    START_FROM_VOLUME_OR_SKIP(run, "Marlow Sonara Installer");

    EXPECT_EQ(run.status, CHECK_RETURNED);
    const auto lines = lines_of(run.output);
    // Stops the test here if the count is off, since lines[3] below would otherwise read past the
    // end.
    ASSERT_EQ(lines.size(), 4u) << run.output;
    EXPECT_EQ(lines[3],
              "copy err \"" + (user_temp / "marlow-sonara" / APP).native() + "\": Not a directory (os error 20)");
    // A failed copy must not go on to start anything.
    EXPECT_FALSE(fs::exists(open_record));
}

TEST_F(RelaunchCheck, StartsElsewhereWriteOnlyTheFirstLine) {
    install_open("exit 0");
    install_hdiutil();
    const std::string applications = "/Applications/" + APP + "/Contents/MacOS/" + EXECUTABLE_NAME;
    struct Case {
        std::string executable, first_line;
        std::optional<std::string> detach_volume;
    };
    const Case cases[] = {
        {applications, first_line(applications), std::nullopt},
        // A DETACH_VOLUME that is not UTF-8 text counts as not set.
        {applications, first_line(applications), "/Volumes/\xff"},
        // Letter case matters: this is not the installer volume.
        {executable_in("marlow sonara installer"), first_line(executable_in("marlow sonara installer")), std::nullopt},
        // Quotes, backslashes and control characters are escaped; other text stays as it is.
        {"/Users/Zoë \"Q\"\\\t\x01\x7f/B.app/Contents/MacOS/x",
         R"("/Users/Zoë \"Q\"\\\t\u{1}\u{7f}/B.app/Contents/MacOS/x", "/Users/Zoë \"Q\"\\\t\u{1}\u{7f}/B.app", )" +
             PREFIX,
         std::nullopt},
        // Bytes that are not UTF-8: quoted as such, and nothing more happens.
        {"/Volumes/Marlow Sonara Installer\xff/B.app/Contents/MacOS/x",
         R"("/Volumes/Marlow Sonara Installer\xff/B.app/Contents/MacOS/x", "/Volumes/Marlow Sonara Installer\xff/B.app", )" +
             PREFIX,
         "/Volumes/Marlow Sonara Installer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first_line);
        const auto run = run_probe({c.executable, user_temp.native(), tools.native(), "0"}, c.detach_volume,
                                   {"HDIUTIL_RECORD=" + hdiutil_record.native()});
        EXPECT_EQ(run.status, CHECK_RETURNED);
        EXPECT_EQ(run.output, c.first_line + "\n");
    }
    // An empty folder shows that no copy was begun in any of the cases.
    EXPECT_TRUE(fs::is_empty(user_temp));
    EXPECT_FALSE(fs::exists(open_record));
    EXPECT_FALSE(fs::exists(hdiutil_record));

    // Fewer than three ancestors: not even the first line.
    const auto run = run_probe({"/a/b", user_temp.native(), tools.native(), "0"}, "/Volumes/X");
    // Above /a/b there are only /a and /, so no bundle path can be formed. The check returns
    // before it looks at DETACH_VOLUME, which is set here.
    EXPECT_EQ(run.status, CHECK_RETURNED);
    EXPECT_EQ(run.output, "");
}

TEST_F(RelaunchCheck, EmptyDetachVolumeStillRunsHdiutilAfterTwoSeconds) {
    install_hdiutil();
    const std::string executable = "/Applications/" + APP + "/Contents/MacOS/" + EXECUTABLE_NAME;
    // The system clock is used because the result is compared with a file's write time converted
    // to that clock. The probe is told to stay 4 seconds, long enough for the two-second delay and
    // the hdiutil call.
    const auto started = std::chrono::system_clock::now();

    const auto run = run_probe({executable, user_temp.native(), tools.native(), "4"}, "",
                               {"HDIUTIL_RECORD=" + hdiutil_record.native()});

    EXPECT_EQ(run.status, CHECK_RETURNED);
    EXPECT_EQ(lines_of(run.output), (std::vector<std::string>{first_line(executable), "detach volume ",
                                                              "detach fail non-zero exit status for detach"}));
    // The length is given because the text contains NULs, where a plain literal would end. Six
    // letters, two NULs and a newline make 9 bytes; the second NUL closes the empty volume
    // argument.
    EXPECT_EQ(read_file(hdiutil_record), std::string("detach\0\0\n", 9));
    const auto called = fs::last_write_time(hdiutil_record);
    const auto waited = std::chrono::file_clock::to_sys(called) - started;
    // The 100 ms below two seconds allow for file times that are coarser than the clock.
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
}

TEST_F(RelaunchCheck, TheCopyDetachesTheVolumeItCameFrom) {
    make_bundle("Marlow Sonara Installer");
    install_hdiutil();
    const NewRoot root(temp / "root", volumes);
    // The copy runs from the temporary folder with DETACH_VOLUME set by `open`.
    const std::string executable = (user_temp / "marlow-sonara" / APP / "Contents/MacOS" / EXECUTABLE_NAME).native();

    const auto run = run_probe({executable, user_temp.native(), tools.native(), "4"}, VOLUME,
                               {"HDIUTIL_RECORD=" + hdiutil_record.native()}, &root);
    if (run.status == NO_NAMESPACE) GTEST_SKIP() << "no private mount namespace on this machine";

    EXPECT_EQ(run.status, CHECK_RETURNED);
    // No "detach fail": the stand-in unmounted the volume.
    EXPECT_EQ(lines_of(run.output), (std::vector<std::string>{first_line(executable), "detach volume " + VOLUME}));
    EXPECT_EQ(nul_separated(read_file(hdiutil_record)), (std::vector<std::string>{"detach", VOLUME}));
}

}  // namespace
}  // namespace installer::testing
