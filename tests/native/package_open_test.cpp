#include <gtest/gtest.h>

#include <optional>

#include "package_test_support.hpp"
#include "temp_dir.hpp"
#include "test_context.hpp"

using namespace installer::testing;
namespace fs = std::filesystem;

namespace {

const fs::path stand_ins = fs::path(SOURCE_DIR) / "platform/macos-stand-ins";

// Opens `path` in a run whose installation put `installed` in place (by
// default the very bundle asked for).
installer::commands::Answer open_app(const std::string& path, const std::string& lang,
                                     std::optional<std::string> installed = std::nullopt) {
    auto context = std::make_shared<TestContext>();
    context->installed.remember(installed.value_or(path));
    const auto answer = call("mac_open_app", {{"path", path}, {"lang", lang}}, context);
    EXPECT_TRUE(answer);
    // EXPECT_TRUE does not stop the test, so an unhandled call still has to give an Answer; this
    // one avoids reading an empty result.
    return answer ? *answer : installer::commands::Answer::reject({.text = "not handled"});
}

}  // namespace

TEST(MacOpenApp, HandsOpenExactlyFourArgumentsWithoutAShell) {
    TempDir dir;
    // One line per argument: if the bundle name were split at its space, it would take two lines
    // and the exact comparison below would fail.
    write_script(dir / "bin" / "open", "for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done >\"" +
                                           (dir / "arguments").string() + "\"");
    ScopedEnvironment path("PATH", path_with_first(dir / "bin"));

    const std::string bundle = "/Applications/Marlow Sonara.app";
    const auto answer = open_app(bundle, "pt-BR");
    EXPECT_TRUE(answer.ok()) << answer.value();
    EXPECT_TRUE(answer.value().is_null());
    EXPECT_EQ(read_text(dir / "arguments"), "-n\n" + bundle + "\n--env\nSTART_LANG=pt-BR\n");
}

TEST(MacOpenApp, OpenFailuresBecomeRejections) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string script;  // empty: no `open` on the search path at all
        std::string expected;
    };
    // A process ended by a signal has no exit code, hence None where a plain exit gives Some(3).
    const std::vector<Case> cases{
        {"exit code", "exit 3", "open fail Some(3)"},
        {"killed by a signal", "kill -KILL $$", "open fail None"},
        {"not found", "", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        const fs::path bin = dir / c.what;
        fs::create_directories(bin);
        if (!c.script.empty()) write_script(bin / "open", c.script);
        // Only this folder, with no old PATH behind it, or a system `open` could answer the "not
        // found" case. The scripts still run, since their first line names /bin/bash in full and
        // exit and kill are built into it.
        ScopedEnvironment path("PATH", bin.string());
        const auto answer = open_app("/Applications/Marlow Sonara.app", "en");
        EXPECT_FALSE(answer.ok()) << c.what;
        EXPECT_EQ(answer.failure_text(), c.expected) << c.what;
    }
}

TEST(MacOpenApp, APathThatReadsAsAnOptionNeverReachesOpen) {
    TempDir dir;
    const fs::path record = dir / "received";
    // $2 is the path, since -n comes first; >> gathers the paths of successive calls in order.
    write_script(dir / "bin" / "open", "printf '%s\\n' \"$2\" >>\"" + record.string() + "\"");
    ScopedEnvironment path("PATH", path_with_first(dir / "bin"));
    for (const std::string refused : {"-a", "--args", "-", "-n /Applications/Marlow Sonara.app"}) {
        // open_app remembers the refused text itself as installed, so it is the leading dash that
        // is refused here, not an unknown bundle.
        const auto answer = open_app(refused, "en");
        EXPECT_FALSE(answer.ok()) << refused;
        EXPECT_EQ(answer.failure_text(),
                  "refused to open \"" + refused + "\": a path starting with \"-\" would be read as an option");
    }
    EXPECT_FALSE(fs::exists(record));
    // A dash matters only as the very first character: these begin with "/", "." and "M".
    for (const std::string accepted : {"/Applications/-dash first.app", "./-relative.app", "Marlow Sonara.app"}) {
        EXPECT_TRUE(open_app(accepted, "en").ok()) << accepted;
    }
    EXPECT_EQ(read_text(record), "/Applications/-dash first.app\n./-relative.app\nMarlow Sonara.app\n");
}

// The page may start the application this run installed, and no other
// program: not a shell, not another bundle, not the same one written otherwise.
TEST(MacOpenApp, OnlyTheBundleInstalledInThisRunIsOpened) {
    TempDir dir;
    const fs::path record = dir / "received";
    write_script(dir / "bin" / "open", "printf '%s\\n' \"$2\" >>\"" + record.string() + "\"");
    ScopedEnvironment path("PATH", path_with_first(dir / "bin"));
    const std::string installed = (dir / "Applications" / "Marlow Sonara.app").string();
    struct Case {
        const char* what;
        std::string path;
        std::optional<std::string> installed;
    };
    // The path must equal the remembered one as text. Joining with ".." does not shorten it, so
    // the way round names the same place but still differs, as does one added slash.
    const std::vector<Case> cases{
        {"a shell", "/bin/sh", installed},
        {"the system's default place when the copy went elsewhere", "/Applications/Marlow Sonara.app", installed},
        {"the installed bundle with a trailing /", installed + "/", installed},
        {"the installed bundle by a way round",
         (dir / "Applications" / ".." / "Applications" / "Marlow Sonara.app").string(), installed},
        {"a bundle inside the installed one", installed + "/Contents/MacOS/Marlow Sonara", installed},
        {"nothing installed in this run", installed, ""},
    };
    for (const auto& c : cases) {
        // Not open_app(): it always remembers some path, and the last case needs a context that
        // remembers none.
        auto context = std::make_shared<TestContext>();
        if (!c.installed->empty()) context->installed.remember(*c.installed);
        const auto answer = call("mac_open_app", {{"path", c.path}, {"lang", "en"}}, context);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->failure_text(),
                  "refused to open " + c.path + ": only the application installed in this run may be opened")
            << c.what;
    }
    EXPECT_FALSE(fs::exists(record));
    EXPECT_TRUE(open_app(installed, "en").ok());
    EXPECT_EQ(read_text(record), installed + "\n");
}

class OpenStandIn : public ::testing::Test {
protected:
    void SetUp() override { sample = make_sample_product(dir / "sample folder"); }

    TempDir dir;
    SampleProduct sample;
    fs::path record = dir / "started.txt";
    ScopedEnvironment path{"PATH", path_with_first(stand_ins)};
    ScopedEnvironment record_variable{"MARLOW_SONARA_RECORD", record.string()};
};

TEST_F(OpenStandIn, StartsTheBundleWithItsLanguage) {
    const auto answer = open_app(sample.bundle.string(), "de");
    ASSERT_TRUE(answer.ok()) << answer.value();
    // The answer may come before the started program has written its record, so this polls for the
    // closing "end" line.
    const std::string started = wait_for_starts(record, 1);
    // With "end" directly behind it, the value is matched whole: a record of START_LANG=de-AT
    // would not pass.
    EXPECT_NE(started.find("START_LANG=de\nend\n"), std::string::npos) << started;
}

TEST_F(OpenStandIn, EmptyLanguageStillSetsTheVariable) {
    ASSERT_TRUE(open_app(sample.bundle.string(), "").ok());
    const std::string started = wait_for_starts(record, 1);
    EXPECT_NE(started.find("START_LANG=\nend\n"), std::string::npos) << started;
}

TEST_F(OpenStandIn, EveryCallStartsANewInstance) {
    ASSERT_TRUE(open_app(sample.bundle.string(), "en").ok());
    ASSERT_TRUE(open_app(sample.bundle.string(), "fr").ok());
    const std::string started = wait_for_starts(record, 2);
    EXPECT_NE(started.find("START_LANG=en\nend\n"), std::string::npos) << started;
    EXPECT_NE(started.find("START_LANG=fr\nend\n"), std::string::npos) << started;
}

TEST_F(OpenStandIn, MissingBundleIsRejected) {
    const auto answer = open_app((dir / "Nothing Here.app").string(), "en");
    EXPECT_FALSE(answer.ok());
    // The path passes the installed check, so the failure is exit code 1 from `open` itself.
    EXPECT_EQ(answer.failure_text(), "open fail Some(1)");
}
