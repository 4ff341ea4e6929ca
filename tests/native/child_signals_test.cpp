// Programs we run must not inherit the signal set-up we were started with,
// and not knowing how one ended must never read as success.

#include <gtest/gtest.h>
#include <signal.h>

#include "child_process.hpp"
#include "commands/package_install.hpp"
#include "package_test_support.hpp"
#include "temp_dir.hpp"
#include "test_context.hpp"

using namespace installer::testing;
namespace fs = std::filesystem;

namespace {

std::string outcome_text(const installer::commands::Answer& answer) {
    return answer.ok() ? "ok " + answer.value().dump() : "rejected \"" + answer.failure_text() + "\"";
}

}  // namespace

TEST(ChildProcesses, StartWithDefaultSignalHandlingAndNothingBlocked) {
    const auto seen = in_child_process([] {
        ::signal(SIGTERM, SIG_IGN);
        ::signal(SIGPIPE, SIG_IGN);
        sigset_t blocked;
        ::sigemptyset(&blocked);
        ::sigaddset(&blocked, SIGUSR1);
        ::sigaddset(&blocked, SIGINT);
        ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
        const auto run = installer::platform::run_captured({"grep", {"-E", "^Sig(Ign|Blk):", "/proc/self/status"}, {}});
        return run ? run->standard_output : run.failure().text;
    });
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

// Started by a parent that ignores SIGCHLD, the installer takes the exit
// statuses back before its first child, so they read as they are.
TEST(ChildProcesses, ExitStatusesReadRightAfterAParentThatIgnoredThem) {
    const auto status = in_child_process([] {
        ::signal(SIGCHLD, SIG_IGN);
        installer::platform::take_back_child_exit_statuses();
        const auto run = installer::platform::run_captured(
            {.program = "sh", .arguments = {"-c", "exit 3"}, .extra_environment = {}});
        return run ? installer::platform::describe_exit_code(run->status) : run.failure().text;
    });
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, "Some(3)");
}

// Without that, the system reaps our children itself and their exit codes
// are gone: every run must then fail, loudly.
TEST(ChildProcesses, UnknownEndsAreFailuresNeverSuccesses) {
    TempDir root;
    const fs::path system_folder = root / "Applications", home = root / "home";
    const fs::path bundle = "Marlow Sonara.app";
    for (const auto& folder : {system_folder, home / "Applications"})
        write_text(folder / bundle / "old-version.txt", "old");
    write_text(root / "broken.zip", "this is not a zip archive");
    write_script(root / "bin" / "open", "exit 3");

    const auto outcomes = in_child_process([&] {
        ::signal(SIGCHLD, SIG_IGN);
        const auto installed = installer::commands::install_package((root / "broken.zip").string(),
                                                                    {system_folder, home, fs::path(BUNDLE_MACOS_DIR)});
        ScopedEnvironment path("PATH", path_with_first(root / "bin"));
        // The bundle counts as installed in this run, so the launch itself is what fails.
        auto context = std::make_shared<TestContext>();
        context->installed.remember("/Applications/Marlow Sonara.app");
        const auto opened =
            call("mac_open_app", {{"path", "/Applications/Marlow Sonara.app"}, {"lang", "en"}}, context);
        return outcome_text(installed) + "\n" + (opened ? outcome_text(*opened) : "unhandled");
    });
    ASSERT_TRUE(outcomes);
    EXPECT_EQ(*outcomes,
              "rejected \"No child processes (os error 10)\"\nrejected \"No child processes (os error 10)\"");
    EXPECT_EQ(read_text(system_folder / bundle / "old-version.txt"), "old");
    EXPECT_EQ(read_text(home / "Applications" / bundle / "old-version.txt"), "old");
}
