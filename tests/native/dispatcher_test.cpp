/*
 * Checks how a command call is routed by name and how its arguments are judged before the command
 * runs. Most tests go through call(), which takes a name and JSON arguments and gives back an
 * optional answer: no value means the name was not handled, while a rejected call is an answer
 * that is not ok(). The last test calls dispatch directly, because it has to supply a context with
 * its own task runner.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.hpp"
#include "test_context.hpp"

using namespace installer::testing;

// Lookup has to match the whole name with its case. A cut-off name, a changed capital and the
// empty string each give no answer, which is different from an answer that failed.
TEST(Dispatcher, NamesOutsideTheTableAreNotHandled) {
    for (const char* name : {"nope", "get_en", "Get_env", "fs_exist", ""}) {
        EXPECT_FALSE(call(name, Json::object()).has_value()) << name;
    }
}

struct ArgumentCase {
    const char* command;
    Json args;
    const char* expected_error;
};

TEST(Dispatcher, ArgumentErrorsNameTheKeyAndTheCommand) {
    const std::vector<ArgumentCase> cases{
        {"fs_mkdir",
         {{"path", "/tmp/x"}, {"recursive", "yes"}},
         "invalid args `recursive` for command `fs_mkdir`: invalid type: a string, expected a boolean"},
        {"fs_mkdir", {{"recursive", true}}, "invalid args `path` for command `fs_mkdir`: missing required key path"},
        {"fs_remove",
         {{"dir", 3}},
         "invalid args `dir` for command `fs_remove`: invalid type: a number, expected a string"},
        {"download",
         {{"url", "http://127.0.0.1:1/"}, {"filePath", "/tmp/never"}},
         "invalid args `headers` for command `download`: missing required key headers"},
        {"download",
         {{"url", "http://127.0.0.1:1/"},
          {"filePath", "/tmp/never"},
          {"headers", Json::object()},
          {"onProgress", "not a channel"}},
         "invalid args `onProgress` for command `download`: invalid type: a string, expected a channel"},
    };
    for (const auto& c : cases) {
        const auto answer = call(c.command, c.args);
        // Stops the test here, since reading an empty optional below would be undefined.
        ASSERT_TRUE(answer.has_value());
        EXPECT_FALSE(answer->ok());
        EXPECT_EQ(answer->failure_text(), c.expected_error);
    }
}

TEST(Dispatcher, CommandDoesNotRunWhenAnArgumentIsRejected) {
    TempDir dir;
    const auto target = dir / "must-not-exist";
    // The path is valid and only `recursive` is wrong, a number instead of a boolean. A command
    // that made the folder before judging its second argument would be caught by the check below.
    const auto answer = call("fs_mkdir", {{"path", target.string()}, {"recursive", 1}});
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok());
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(Dispatcher, TaskCommandsRunOnTheRuntime) {
    // Runs the task inside spawn itself, so the answer has arrived when dispatch returns and the
    // counter needs no lock.
    struct CountingRunner final : installer::platform::TaskRunner {
        int spawned = 0;
        void spawn(std::function<void()> task) override {
            ++spawned;
            task();
        }
    };
    auto context = std::make_shared<TestContext>();
    CountingRunner counting;
    // Passes everything on to the test context except runtime(), which gives the counting runner.
    // It holds references, so both objects must outlive it.
    struct Ctx final : installer::commands::CallContext {
        TestContext& inner;
        CountingRunner& runner;
        Ctx(TestContext& i, CountingRunner& r) : inner(i), runner(r) {}
        std::optional<std::filesystem::path> home_dir() const override { return inner.home_dir(); }
        std::optional<std::filesystem::path> data_dir() const override { return inner.data_dir(); }
        std::optional<std::filesystem::path> cache_dir() const override { return inner.cache_dir(); }
        std::shared_ptr<installer::commands::ChannelSender> channel(const Json& r) override { return inner.channel(r); }
        installer::platform::TaskRunner& runtime() override { return runner; }
        installer::commands::WrittenDigests& written_digests() override { return inner.written_digests(); }
        installer::commands::ReleaseTrust& release_trust() override { return inner.release_trust(); }
        installer::platform::SystemSnapshots& system_snapshots() override { return inner.system_snapshots(); }
        installer::commands::InstalledBundle& installed_bundle() override { return inner.installed_bundle(); }
    };
    auto ctx = std::make_shared<Ctx>(*context, counting);
    bool answered = false;
    installer::commands::dispatch("verify_file", {{"filepath", "/nonexistent"}, {"sha512", "x"}}, ctx,
                                  [&](installer::commands::Answer) { answered = true; });
    // The answer is ignored here: a total of 1 after two dispatches shows that one of them did not
    // go through spawn.
    installer::commands::dispatch("get_system_proxy", Json::object(), ctx, [&](installer::commands::Answer) {});
    EXPECT_TRUE(answered);
    EXPECT_EQ(counting.spawned, 1);
}
