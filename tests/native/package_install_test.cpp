/*
 * Runs install_package against throwaway folders and checks both its answer and what is left on
 * disk. The fixture supplies a system folder, a home and a sample package; the archiver is
 * whichever "7z" lies in the folder passed along, so scripts can count runs, force an overlap,
 * fail or hang. The expected path is system folder first, then the Applications folder under the
 * home. Later tests kill an installer midway to see its staging folders cleared, and the
 * small-disk fixture repeats installs on a tmpfs that fills up.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <random>

#include "commands/package_install.hpp"
#include "commands/staging_folder.hpp"
#include "mount_namespace.hpp"
#include "package_test_support.hpp"
#include "temp_dir.hpp"
#include "test_context.hpp"
#include "wait_until.hpp"

using namespace installer::testing;
using installer::commands::Answer;
using installer::commands::install_package;
using installer::commands::InstallPlaces;
namespace fs = std::filesystem;

namespace {

const std::string bundle_name = "Marlow Sonara.app";

// Each test gets its own folder tree under a TempDir. The system folder and the home exist from
// the start; the user's Applications folder does not, so a test that finds it knows who made it.
class PackageInstall : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(system_folder);
        fs::create_directories(home);
        // The sample has to exist before a test asks for its package or its bundle; its folder
        // lies beside the two installation folders, not inside them.
        sample = make_sample_product(root / "sample");
        // Records the archiver's commands, then hands over to the shipped one.
        write_script(counting_folder / "7z",
                     "echo \"$1\" >>\"$(dirname \"$0\")/runs\"\nexec \"" + shipped_archiver.string() + "\" \"$@\"");
    }

    // Only the home is passed, not the user's Applications folder: install_package derives that
    // one itself, and user_folder below has to match it.
    InstallPlaces places(const fs::path& archiver_folder) const { return {system_folder, home, archiver_folder}; }
    // An archiver in `folder` whose listings are the shipped one's and whose
    // unpacking is `script`.
    static void write_unpacking_script(const fs::path& folder, const std::string& script) {
        // For a listing the exec replaces the shell, so `script` is reached only by the other
        // commands.
        write_script(folder / "7z", "[ \"$1\" = l ] && exec \"" + shipped_archiver.string() + "\" \"$@\"\n" + script);
    }
    // The shipped archiver, except that a listing first waits (ten seconds
    // at most) for an unpacking to start, and notes in "overlaps" when one did.
    static void write_overlap_noting_script(const fs::path& folder) {
        // The "unpacking" marker stays once made. A test that uses the script for several installs
        // has to remove it in between, or a later listing finds it at once and notes an overlap
        // that did not happen.
        write_script(folder / "7z",
                     "here=\"$(dirname \"$0\")\"\n"
                     "if [ \"$1\" = l ]; then\n"
                     "  for _ in $(seq 200); do [ -e \"$here/unpacking\" ] && break; sleep 0.05; done\n"
                     "  [ -e \"$here/unpacking\" ] && echo 'listed while unpacking' >>\"$here/overlaps\"\n"
                     "else\n"
                     "  touch \"$here/unpacking\"\n"
                     "fi\n"
                     "exec \"" +
                         shipped_archiver.string() + "\" \"$@\"");
    }
    Answer install(const fs::path& zip) const { return install_package(zip.string(), places(counting_folder)); }
    // How often the archiver unpacked (its listings not counted).
    size_t archiver_runs() const {
        // The newline put in front lets the first line match like the others. Matches share a
        // newline, so the search moves on by one character: "l\nx\nx\n" counts 2.
        const std::string runs = "\n" + read_text(counting_folder / "runs");
        size_t unpackings = 0;
        for (size_t at = runs.find("\nx\n"); at != std::string::npos; at = runs.find("\nx\n", at + 1)) ++unpackings;
        return unpackings;
    }
    // An earlier installation, recognisable by its marker file.
    void leave_old_copy(const fs::path& folder) const { write_text(folder / bundle_name / "old-version.txt", "old"); }

    // What a folder holds at its top level, names sorted.
    static std::vector<std::string> names_in(const fs::path& folder) {
        // The error code makes a folder that is missing or unreadable give an empty list instead
        // of an exception. Sorting is by byte, so names with a leading dot come first.
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The paths below are built from root, and user_folder from home, so the order of these
    // members matters: they are initialised from top to bottom.
    TempDir root;
    fs::path system_folder = root / "Applications";
    fs::path home = root / "home";
    fs::path user_folder = home / "Applications";
    fs::path counting_folder = root / "counting";
    SampleProduct sample;
};

// Gives one text for either result, so it can be compared or printed without asking first which it
// is. A value that is no string is shown as JSON.
std::string answer_text(const Answer& answer) {
    return answer.ok() ? (answer.value().is_string() ? answer.value().get<std::string>() : answer.value().dump())
                       : answer.failure_text();
}

}  // namespace

TEST_F(PackageInstall, WritableSystemFolderGetsTheBundleInOneRun) {
    const Answer answer = install(sample.package);
    ASSERT_TRUE(answer.ok()) << answer_text(answer);
    EXPECT_EQ(answer.value(), (system_folder / bundle_name).string());
    // One run means that the package was unpacked once for the system folder and the user's folder
    // was not tried.
    EXPECT_EQ(archiver_runs(), 1u);
    // Nothing left of the unpacking beside the bundle, nothing in the user's folder.
    EXPECT_EQ(names_in(system_folder), std::vector<std::string>{bundle_name});
    EXPECT_FALSE(fs::exists(user_folder / bundle_name));
}

TEST_F(PackageInstall, UnpackedFilesKeepExecuteBitsAndSymbolicLinks) {
    ASSERT_TRUE(install(sample.package).ok());
    const fs::path installed = system_folder / bundle_name;
    // Both the owner's and the others' bit are checked, because a bundle in the system folder has
    // to start for every user, not just for the one who installed it.
    const auto executable = fs::status(installed / "Contents/MacOS/Marlow Sonara").permissions();
    EXPECT_NE(executable & fs::perms::owner_exec, fs::perms::none);
    EXPECT_NE(executable & fs::perms::others_exec, fs::perms::none);
    const fs::path framework = installed / "Contents/Frameworks/Sonara Engine.framework";
    ASSERT_TRUE(fs::is_symlink(framework / "Versions/Current"));
    // The link's own text is compared, so a link rewritten to an absolute path would fail even if
    // it led to the same place.
    EXPECT_EQ(fs::read_symlink(framework / "Versions/Current"), "A");
    EXPECT_TRUE(fs::is_symlink(framework / "Sonara Engine"));
    // Reading goes through the link and so proves that its target was unpacked as well.
    EXPECT_EQ(read_text(framework / "Sonara Engine"), "sample engine\n");
}

TEST_F(PackageInstall, SystemFolderThatIsAFileSendsTheBundleToTheUserFolder) {
    // A plain file in the folder's place makes the first attempt fail even for root, whom
    // permission bits would not stop.
    fs::remove(system_folder);
    write_text(system_folder, "not a folder");
    leave_old_copy(user_folder);

    const Answer answer = install(sample.package);
    ASSERT_TRUE(answer.ok()) << answer_text(answer);
    EXPECT_EQ(answer.value(), (user_folder / bundle_name).string());
    // One failed unpacking for the system folder and one that worked for the user's folder.
    EXPECT_EQ(archiver_runs(), 2u);
    EXPECT_EQ(read_text(system_folder), "not a folder");
    EXPECT_TRUE(fs::exists(user_folder / bundle_name / "Contents/MacOS/Marlow Sonara"));
    EXPECT_FALSE(fs::exists(user_folder / bundle_name / "old-version.txt"));
}

TEST_F(PackageInstall, ReadOnlySystemFolderKeepsItsCopyAndTheUserFolderGetsTheNewOne) {
    leave_old_copy(system_folder);
    leave_old_copy(user_folder);
    // The mounts exist only in the child's namespace, but the files it writes into the home are on
    // the shared disk. That is why the checks after it can look at both folders from the parent.
    const auto outcome = in_private_mount_namespace([&] {
        const auto where = system_folder.string();
        // Read-only is a property of a mount, so the folder is first bound onto itself to become
        // one; the second call then changes only that mount and not the file system beneath it.
        if (::mount(where.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, where.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            return std::string("cannot mount");
        }
        ::testing::internal::CaptureStdout();
        const Answer answer = install(sample.package);
        const std::string diagnostics = ::testing::internal::GetCapturedStdout();
        // The child can hand back nothing but a string, so the answer and the captured output
        // travel together, split by the first newline.
        return answer_text(answer) + "\n" + diagnostics;
    });
    if (!outcome) GTEST_SKIP() << "no private mount namespace here";

    // The newline closes the path, so a longer path with the same beginning would not pass.
    EXPECT_TRUE(outcome->starts_with((user_folder / bundle_name).string() + "\n")) << *outcome;
    // The old system copy could not go: one diagnostic line, and on it goes.
    EXPECT_NE(
        outcome->find("remove applications \"" + (system_folder / bundle_name).string() +
                      "\" , Error { kind: EROFS, message: \"Io error. Look inside err_kind for more details.\" }"),
        std::string::npos)
        << *outcome;
    EXPECT_TRUE(fs::exists(system_folder / bundle_name / "old-version.txt"));
    EXPECT_FALSE(fs::exists(user_folder / bundle_name / "old-version.txt"));
    EXPECT_TRUE(fs::exists(user_folder / bundle_name / "Contents/Info.plist"));
}

TEST_F(PackageInstall, LeftoverCopiesInBothFoldersAreReplaced) {
    leave_old_copy(system_folder);
    leave_old_copy(user_folder);
    const Answer answer = install(sample.package);
    ASSERT_TRUE(answer.ok()) << answer_text(answer);
    EXPECT_EQ(answer.value(), (system_folder / bundle_name).string());
    EXPECT_FALSE(fs::exists(system_folder / bundle_name / "old-version.txt"));
    EXPECT_TRUE(fs::exists(system_folder / bundle_name / "Contents/Info.plist"));
    // Installing into the system folder also takes away the user's older copy, so no two versions
    // are left side by side.
    EXPECT_FALSE(fs::exists(user_folder / bundle_name));
}

TEST_F(PackageInstall, FailureInBothFoldersCombinesTheReports) {
    fs::remove(system_folder);
    write_text(system_folder, "not a folder");
    // With a file in both places neither attempt can make its folder.
    write_text(user_folder, "not a folder either");

    const Answer answer = install(sample.package);
    ASSERT_FALSE(answer.ok());
    const std::string text = answer_text(answer);
    // The combined text names the first attempt with "Applications: ", and the second report
    // follows after a comma and a line break.
    EXPECT_TRUE(text.starts_with("Applications: code: 2, stdout: ")) << text;
    EXPECT_NE(text.find(",\n code: 2, stdout: "), std::string::npos) << text;
    EXPECT_EQ(archiver_runs(), 2u);
}

TEST_F(PackageInstall, PackagesThatCannotBeInstalledAreRefusedBeforeAnythingIsTouched) {
    write_text(root / "broken.zip", "this is not a zip archive");
    write_text(root / "other" / "Something Else" / "readme.txt", "hello");
    make_zip(root / "other.zip", {root / "other" / "Something Else"});
    write_text(root / "file" / bundle_name, "a file, not a bundle");
    make_zip(root / "file.zip", {root / "file" / bundle_name});
    // Unguarded, the archiver prints its help, ends with 0 and unpacks nothing.
    write_text(root / "-h", "");
    // The name "-h" is relative, so it means the file made above only while the tests' root is the
    // working folder. The old folder is put back after the loop.
    const fs::path working_folder = fs::current_path();
    fs::current_path(root.path());

    // The unpacking runs while the package is listed; what it wrote must
    // stay out of sight all the same.
    const fs::path overlapping = root / "overlapping";
    write_overlap_noting_script(overlapping);

    struct Case {
        std::string zip, refusal;
        std::string overlaps;  // what the archiver noted
    };
    // For "-h" the archiver may not be started at all, hence no note. The other three have to be
    // refused although the unpacking was already under way.
    const Case cases[] = {
        {"-h", "refused to open \"-h\": a path starting with \"-\" would be read as an option", ""},
        {(root / "broken.zip").string(), "the package cannot be read: code: 2, stdout: ", "listed while unpacking\n"},
        {(root / "other.zip").string(), "the package holds no \"Marlow Sonara.app\" at its top",
         "listed while unpacking\n"},
        {(root / "file.zip").string(), "the package holds no \"Marlow Sonara.app\" at its top",
         "listed while unpacking\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zip);
        // Markers of the case before have to go first, or this listing would not wait for its own
        // unpacking.
        fs::remove(overlapping / "unpacking");
        fs::remove(overlapping / "overlaps");
        leave_old_copy(system_folder);
        leave_old_copy(user_folder);
        const Answer answer = install_package(c.zip, places(overlapping));
        EXPECT_FALSE(answer.ok());
        EXPECT_TRUE(answer_text(answer).starts_with(c.refusal)) << answer_text(answer);
        EXPECT_EQ(read_text(overlapping / "overlaps"), c.overlaps);
        EXPECT_TRUE(fs::exists(system_folder / bundle_name / "old-version.txt"));
        EXPECT_TRUE(fs::exists(user_folder / bundle_name / "old-version.txt"));
        // The bundle alone is left, so no staging folder stayed behind in either place.
        EXPECT_EQ(names_in(system_folder), std::vector<std::string>{bundle_name});
        EXPECT_EQ(names_in(user_folder), std::vector<std::string>{bundle_name});
    }
    fs::current_path(working_folder);

    // Not even the applications folder is made for a refused package.
    fs::remove_all(system_folder);
    EXPECT_FALSE(install_package((root / "other.zip").string(), places(counting_folder)).ok());
    EXPECT_FALSE(fs::exists(system_folder));
}

TEST_F(PackageInstall, OnlyTheBundleLeavesThePackage) {
    // Another application already installed, and what a package zipped on a
    // Mac often carries beside its bundle.
    write_text(system_folder / "Other.app" / "Contents" / "MacOS" / "Other", "the other application");
    // The text differs from that of the installed application, so an overwrite would show in the
    // comparison below.
    write_text(root / "pkg" / "Other.app" / "Contents" / "MacOS" / "Other", "replaced by the package");
    write_text(root / "pkg" / "__MACOSX" / "._Marlow Sonara.app", "resource fork");
    make_zip(root / "pkg.zip", {sample.bundle, root / "pkg" / "Other.app", root / "pkg" / "__MACOSX"});

    ::testing::internal::CaptureStdout();
    const Answer answer = install(root / "pkg.zip");
    const std::string diagnostics = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(answer.ok()) << answer_text(answer);
    EXPECT_EQ(read_text(system_folder / "Other.app" / "Contents" / "MacOS" / "Other"), "the other application");
    // The package's own Other.app and __MACOSX did not get in; the Other.app here is the one that
    // was there before.
    EXPECT_EQ(names_in(system_folder), (std::vector<std::string>{bundle_name, "Other.app"}));
    EXPECT_TRUE(fs::exists(system_folder / bundle_name / "Contents/Info.plist"));
    // What was left out is reported on standard output, while the answer stays a plain success.
    EXPECT_NE(diagnostics.find("left out of the installation: [\"Other.app\", \"__MACOSX\"]\n"), std::string::npos)
        << diagnostics;
}

TEST_F(PackageInstall, AFileWhereTheBundleGoesFallsBackToUnpackingInPlace) {
    // The old "copy" is a plain file: it cannot be removed, the unpacked bundle
    // cannot be renamed over it, and the archiver itself fails on it in place.
    write_text(system_folder / bundle_name, "in the way");
    ::testing::internal::CaptureStdout();
    const Answer answer = install(sample.package);
    const std::string diagnostics = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(answer.ok()) << answer_text(answer);
    EXPECT_EQ(answer.value(), (user_folder / bundle_name).string());
    // The error is ENOTDIR because the old copy is removed as a folder, and a plain file is none.
    EXPECT_NE(diagnostics.find("remove applications \"" + (system_folder / bundle_name).string() +
                               "\" , Error { kind: ENOTDIR"),
              std::string::npos)
        << diagnostics;
    // Staged, then in place into the system folder, then the user's folder.
    EXPECT_EQ(archiver_runs(), 3u) << diagnostics;
    // Standard output is for the maker: the archiver's arguments are no news to them.
    EXPECT_EQ(diagnostics.find("args ["), std::string::npos) << diagnostics;
}

TEST_F(PackageInstall, ArchiverReportsAreDecodedOrReplaced) {
    struct Case {
        const char* what;
        std::string script;
        std::string expected;
    };
    // The byte 0xff occurs nowhere in UTF-8, and 0xc3 opens a two-byte sequence that 0x28 cannot
    // continue. Only the stream that cannot be decoded is replaced; the other keeps its text. An
    // archiver ended by a signal has no exit code and is reported as -1.
    const std::vector<Case> cases{
        {"stdout not UTF-8", "printf 'bad \\xff' ; printf 'plain' >&2 ; exit 2",
         "Applications: code: 2, stdout: unzip error stdout to utf8, stderr: plain,\n"
         " code: 2, stdout: unzip error stdout to utf8, stderr: plain"},
        {"stderr not UTF-8", "printf 'fine' ; printf '\\xc3\\x28' >&2 ; exit 7",
         "Applications: code: 7, stdout: fine, stderr: unzip error stderr to utf8,\n"
         " code: 7, stdout: fine, stderr: unzip error stderr to utf8"},
        {"ended by a signal", "kill -KILL $$",
         "Applications: code: -1, stdout: , stderr: ,\n code: -1, stdout: , stderr: "},
    };
    for (const auto& c : cases) {
        // Each case gets an archiver folder of its own, named after the case, so no script
        // replaces another.
        const fs::path folder = root / "test-bundle" / c.what;
        write_unpacking_script(folder, c.script);
        const Answer answer = install_package(sample.package.string(), places(folder));
        EXPECT_FALSE(answer.ok()) << c.what;
        EXPECT_EQ(answer_text(answer), c.expected) << c.what;
    }
}

TEST_F(PackageInstall, ArchiverThatCannotRunRejectsWithoutASecondAttempt) {
    leave_old_copy(system_folder);
    ::testing::internal::CaptureStdout();
    const Answer answer = install_package(sample.package.string(), places(root / "no-archiver-here"));
    const std::string diagnostics = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(answer.ok());
    // The bare system error, without "Applications: " or a second report, shows that the user's
    // folder was not tried: a missing archiver would fail there just the same.
    EXPECT_EQ(answer_text(answer), "No such file or directory (os error 2)");
    // One attempt and no leftover argument line: the failure is the answer's alone.
    EXPECT_EQ(diagnostics, "");
    EXPECT_TRUE(fs::exists(system_folder / bundle_name / "old-version.txt"));
    // The old copy is still there and no staging folder lies beside it.
    EXPECT_EQ(names_in(system_folder), std::vector<std::string>{bundle_name});
}

TEST_F(PackageInstall, NothingIsLeftInTheStagingFoldersWhateverTheOutcome) {
    const fs::path overlapping = root / "overlapping";
    write_overlap_noting_script(overlapping);
    const fs::path failing = root / "failing";
    // Half a bundle in its output folder, as an unpacking cut short leaves it.
    write_unpacking_script(failing,
                           "out=\"${3#-o}/" + bundle_name + "\"\nmkdir -p \"$out\"\necho half >\"$out/half\"\nexit 2");

    // The two archivers cover both ends: one unpacks fully while the listing still waits, the
    // other leaves half a bundle and fails in each folder.
    struct Case {
        const char* what;
        fs::path archiver_folder;
        bool installs;
    };
    const Case cases[] = {{"installed while listed", overlapping, true}, {"failed in both folders", failing, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        leave_old_copy(system_folder);
        leave_old_copy(user_folder);
        const Answer answer = install_package(sample.package.string(), places(c.archiver_folder));
        EXPECT_EQ(answer.ok(), c.installs) << answer_text(answer);
        EXPECT_EQ(names_in(system_folder), std::vector<std::string>{bundle_name});
        // After a success the user's folder remains but is empty, since its old copy was removed;
        // after a failure it still holds that copy.
        EXPECT_EQ(names_in(user_folder),
                  c.installs ? std::vector<std::string>{} : std::vector<std::string>{bundle_name});
        // The marker file has to be there exactly when the install failed, so the two truth values
        // must differ.
        EXPECT_NE(fs::exists(system_folder / bundle_name / "old-version.txt"), c.installs);
    }
    // Only the first case uses this archiver, so one line stands for one listing that overlapped
    // its unpacking.
    EXPECT_EQ(read_text(overlapping / "overlaps"), "listed while unpacking\n");
}

TEST(InstallMac, WithoutAHomeDirectoryRejectsBeforeUnpacking) {
    auto context = std::make_shared<TestContext>();
    // The zip does not exist either, so getting the message about the home directory shows that
    // the home is looked up before the package is read.
    const auto answer = call("install_mac", {{"zipPath", "/nonexistent.zip"}}, context);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok());
    EXPECT_EQ(answer->failure_text(), "Could not determine the home directory");
}

namespace {

// Written out here rather than taken from the installer, so a changed name there makes these tests
// fail.
const std::string staging_prefix = ".Marlow Sonara-unpacking-";

std::optional<pid_t> read_pid(const fs::path& file) {
    const std::string text = read_text(file);
    // Without the closing newline the script may still be writing, and a cut-off number would name
    // another process. An empty text means not started yet.
    if (text.empty() || text.back() != '\n') return std::nullopt;
    return static_cast<pid_t>(std::stol(text));
}

// Gone, or a zombie nobody has collected yet: either way no longer running.
bool has_ended(pid_t pid) {
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may itself hold blanks or a ")", so the last one
    // is searched. In "12 (sleep) Z 1" the state is two characters after it.
    const auto state_at = stat.rfind(')');
    return stat.empty() || (state_at != std::string::npos && stat.substr(state_at + 2, 1) == "Z");
}

// A staging folder another installer is unpacking into right now: it holds
// the folder's lock for as long as the object lives.
class StagingInUse {
public:
    explicit StagingInUse(const fs::path& path) {
        fs::create_directories(path);
        // The lock belongs to this open descriptor. Close-on-exec keeps an archiver started
        // meanwhile from inheriting it and holding the lock longer than the object does.
        fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::flock(fd_, LOCK_EX);
    }
    // Closing the only descriptor releases the lock; the folder itself stays.
    ~StagingInUse() { ::close(fd_); }
    StagingInUse(const StagingInUse&) = delete;
    StagingInUse& operator=(const StagingInUse&) = delete;

private:
    int fd_ = -1;
};

}  // namespace

TEST_F(PackageInstall, AKilledInstallTakesItsArchiverAlongAndTheNextOneClearsWhatItLeft) {
    // Both the listing and the unpacking alongside it hang.
    const fs::path hanging = root / "hanging";
    // exec keeps the process number, so the number written by the shell is also that of the sleep.
    // "$1" gives the listing l.pid and the unpacking x.pid.
    write_script(hanging / "7z", "echo $$ >\"" + root.path().string() + "/$1.pid\"\nexec sleep 600");
    const pid_t installing = ::fork();
    // Has to stop the test on a failed fork: the kill below would otherwise go to -1, which means
    // every process it may signal.
    ASSERT_GE(installing, 0);
    if (installing == 0) {
        install_package(sample.package.string(), places(hanging));
        ::_exit(0);
    }
    // Set by the condition below and read only after both are known to hold a value.
    std::optional<pid_t> listing, unpacking;
    const bool both_running = wait_until([&] {
        return (listing = read_pid(root / "l.pid")).has_value() && (unpacking = read_pid(root / "x.pid")).has_value();
    });
    ::kill(installing, SIGKILL);
    ::waitpid(installing, nullptr, 0);
    // Asserted only after the kill and the wait, so that a failure here does not leave the
    // installer behind.
    ASSERT_TRUE(both_running) << "the listing and the unpacking never ran together";
    // The archivers are not children of this test, so it cannot wait for them and watches /proc
    // instead.
    EXPECT_TRUE(wait_until([&] { return has_ended(*listing) && has_ended(*unpacking); }))
        << "an archiver outlived the installer";
    const auto left = names_in(system_folder);
    // The killed installer had no chance to clean up; exactly one staging folder is the starting
    // point for the second half.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with(staging_prefix)) << left[0];

    // Beside it: one in use by a running installer, and a folder that only
    // looks like ours.
    const StagingInUse in_use(system_folder / (staging_prefix + "InUse1"));
    fs::create_directories(system_folder / (staging_prefix + "kept by the user"));

    const Answer answer = install(sample.package);
    ASSERT_TRUE(answer.ok()) << answer_text(answer);
    // Of the three staging names, only that of the killed installer is gone. It held no lock any
    // more and had the right form, while the others each fail one of the two.
    EXPECT_EQ(names_in(system_folder),
              (std::vector<std::string>{staging_prefix + "InUse1", staging_prefix + "kept by the user", bundle_name}));
}

TEST_F(PackageInstall, AStagingFolderIsSweptOnlyOnceItIsLockedOrLongAbandoned) {
    using installer::commands::StagingFolder;
    // Another installer's folder between being made and being locked, and
    // one whose installer died at that moment long ago.
    const fs::path being_made = system_folder / ".Marlow Sonara-creating-Made01";
    const fs::path left_long_ago = system_folder / ".Marlow Sonara-creating-Left01";
    fs::create_directories(being_made);
    fs::create_directories(left_long_ago);
    // Neither of the two folders is locked, so age is all that tells them apart: one is new, the
    // other is set back five minutes.
    fs::last_write_time(left_long_ago, fs::file_time_type::clock::now() - std::chrono::minutes(5));

    // The object has to stay alive across the sweep, since its own folder is the third one
    // checked. It already bears the unpacking name, not the creating one.
    const auto staging = StagingFolder::create_in(system_folder);
    ASSERT_TRUE(staging) << staging.failure().text;
    EXPECT_TRUE(staging->path().filename().string().starts_with(staging_prefix)) << staging->path();

    StagingFolder::remove_abandoned_in(system_folder);
    EXPECT_TRUE(fs::exists(being_made));
    EXPECT_FALSE(fs::exists(left_long_ago));
    EXPECT_TRUE(fs::exists(staging->path()));
}

// A file system of its own, small enough to fill up.
class PackageInstallOnASmallDisk : public PackageInstall {
protected:
    // A package whose bundle takes about `kilobytes` unpacked and hardly
    // compresses, so its size on disk is known.
    fs::path package_of(size_t kilobytes, const std::string& name) const {
        const fs::path bundle = root / name / bundle_name;
        // Seeded by the size, so the same size gives the same payload each time: two packages of
        // 600 differ only in Info.plist.
        std::mt19937 random(static_cast<unsigned>(kilobytes));
        std::string payload(kilobytes * 1024, '\0');
        for (auto& byte : payload) byte = static_cast<char>(random());
        write_text(bundle / "Contents" / "Resources" / "payload.bin", payload);
        // The name goes into the bundle so that a test can tell which copy is installed.
        write_text(bundle / "Contents" / "Info.plist", name);
        make_zip(root / name / "package.zip", {bundle});
        return root / name / "package.zip";
    }

    // What the installation answered and what the system folder holds after
    // it, with both applications folders on a tmpfs of `size`.
    std::optional<std::string> install_on_disk(const std::string& size, const fs::path& package,
                                               const fs::path& old_copy = {}) const {
        return in_private_mount_namespace([&] {
            if (!mount_tmpfs(disk.string(), "size=" + size)) return std::string("cannot mount");
            // The earlier copy takes up its share of the small disk before the install begins;
            // without one, not even the applications folder exists.
            if (!old_copy.empty()) {
                fs::create_directories(disk / "Applications");
                fs::copy(old_copy, disk / "Applications" / bundle_name, fs::copy_options::recursive);
            }
            // The home is on the same tmpfs, so the fallback to the user's folder finds no extra
            // room.
            const Answer answer =
                install_package(package.string(), {disk / "Applications", disk / "home", counting_folder});
            // The tmpfs goes away with the child, so all there is to see is gathered here: the
            // answer on the first line, then the names each closed by "|", then Info.plist and
            // last the payload's digest. What is missing leaves its place empty.
            std::string seen =
                (answer.ok() ? "ok " : "rejected " + answer.failure_kind() + " ") + answer_text(answer) + "\n";
            for (const auto& name : names_in(disk / "Applications")) seen += name + "|";
            const fs::path installed = disk / "Applications" / bundle_name;
            return seen + "\n" + read_text(installed / "Contents" / "Info.plist") + "\n" + payload_digest(installed);
        });
    }

    // Which payload a bundle holds, cut short or whole; empty without one.
    static std::string payload_digest(const fs::path& bundle) {
        // Comparing digests shows a payload that was cut short, and keeps the texts of a failed
        // test readable.
        const fs::path payload = bundle / "Contents" / "Resources" / "payload.bin";
        return fs::exists(payload) ? sha512_text_of(read_text(payload)) : "";
    }

    // Only a path: each test makes the folder before the install, since a mount needs an existing
    // place to go.
    fs::path disk = root / "small disk";
};

// 600k and 600k do not fit into 1000k together, but either fits alone, so the new copy can go in
// only once the old one has made room.
TEST_F(PackageInstallOnASmallDisk, OldAndNewCopiesThatDoNotFitTogetherAreReplacedInPlace) {
    fs::create_directories(disk);
    // Only the bundle folder that this leaves behind is wanted, as the old copy; the package is
    // not used.
    package_of(600, "old");
    const auto seen = install_on_disk("1000k", package_of(600, "new"), root / "old" / bundle_name);
    if (!seen) GTEST_SKIP() << "no private mount namespace here";
    // Both payloads have the same size and so the same digest. It proves that the payload is
    // whole, while the line "new" proves which copy it is.
    EXPECT_EQ(*seen, "ok " + (disk / "Applications" / bundle_name).string() + "\n" + bundle_name + "|\nnew\n" +
                         payload_digest(root / "new" / bundle_name));
}

// 900k is more than the whole 700k disk, so removing the old 300k copy would not help. It has to
// stay, complete.
TEST_F(PackageInstallOnASmallDisk, ANewCopyThatWouldNotFitInPlaceLeavesTheOldOneWorking) {
    fs::create_directories(disk);
    package_of(300, "old");
    const auto seen = install_on_disk("700k", package_of(900, "new"), root / "old" / bundle_name);
    if (!seen) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_TRUE(seen->starts_with("rejected diskFull Applications: code: 2, ")) << *seen;
    // The first report already ends with the full disk, and the second follows it: both folders
    // were tried.
    EXPECT_NE(seen->find("No space left on device (os error 28),\n code: 2, "), std::string::npos) << *seen;
    // The old name and the old payload's digest at the end show that the copy was not touched or
    // cut short.
    EXPECT_TRUE(
        seen->ends_with("(os error 28)\n" + bundle_name + "|\nold\n" + payload_digest(root / "old" / bundle_name)))
        << *seen;
}

// 600k into 300k with no old copy: there is nothing to replace and nothing to keep.
TEST_F(PackageInstallOnASmallDisk, ANewCopyThatDoesNotFitIsRejectedAsADiskFullError) {
    fs::create_directories(disk);
    const auto seen = install_on_disk("300k", package_of(600, "new"));
    if (!seen) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_TRUE(seen->starts_with("rejected diskFull Applications: code: 2, ")) << *seen;
    // The page shows its disk-space text for this kind.
    EXPECT_NE(seen->find("No space left on device (os error 28),\n code: 2, "), std::string::npos) << *seen;
    // The three newlines close the answer, an empty list of names and an empty Info.plist, and the
    // digest after them is empty too: no part of the bundle is left.
    EXPECT_TRUE(seen->ends_with("No space left on device (os error 28)\n\n\n")) << *seen;
}
