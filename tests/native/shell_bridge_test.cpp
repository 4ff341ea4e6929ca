/*
 * Drives the shell bridge with posted JSON messages and checks the envelopes that come back, with
 * a main thread that runs queued work only when a test calls run_turn. A message passes the sender
 * check, the parser and the window's grants before a plug-in or the app dispatcher sees it. App
 * commands run on another thread, and their answers return through the main-thread queue. Tests
 * that need control over timing replace the dispatcher with a lambda that blocks, answers twice or
 * keeps its responder. Several of them destroy the bridge while a command is unanswered.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "commands/dispatcher.hpp"
#include "download_call.hpp"
#include "local_http_server.hpp"
#include "mount_namespace.hpp"
#include "shell/bridge.hpp"
#include "shell/plugins/app_info_plugin.hpp"
#include "shell_test_queue.hpp"
#include "temp_dir.hpp"
#include "test_context.hpp"
#include "wait_until.hpp"

using namespace installer;
using namespace installer::testing;
using shell::Json;

namespace {

const shell::MessageSender OUR_PAGE{true, "installer://localhost/index.html"};

// For what the bridge does with calls, apart from which ones the window grants.
constexpr std::string_view TEST_COMMANDS[] = {"first", "second", "third"};
constexpr std::string_view TEST_OPERATIONS[] = {"plugin:app|version"};
// Takes its page origin from the real window's rules, so OUR_PAGE is heard here too and only the
// granted names differ.
const shell::WindowAccess TEST_ACCESS{"main", shell::main_window_access().page_origin, TEST_COMMANDS, TEST_OPERATIONS};

// The bridge is declared last and so destroyed first, while the queue, the context and the
// plug-ins it was given still exist. The context callback captures `this`, so a fixture has to
// stay where it was built. Tests change the shared context after construction, before they post.
struct BridgeFixture {
    ManualMainThread main_thread;
    std::shared_ptr<TestContext> context = std::make_shared<TestContext>();
    shell::PluginList plugins;
    std::optional<shell::Bridge> bridge;

    BridgeFixture() {
        plugins.push_back(std::make_unique<shell::AppInfoPlugin>());
        bridge.emplace(
            shell::main_window_access(), plugins, commands::dispatch, [this] { return context; }, main_thread);
    }

    // The envelope the page receives for one posted message.
    Json post(const std::string& message, const shell::MessageSender& sender = OUR_PAGE) {
        std::optional<std::string> reply;
        bridge->handle(sender, message, [&](std::string envelope) { reply = std::move(envelope); });
        // Holds for refusals as well as results: handle() only queues an answer, and the callback
        // runs in a later turn.
        EXPECT_FALSE(reply.has_value()) << "answered outside a main-loop turn";
        // An app command answers from another thread at no fixed moment, so turns are run again
        // and again until its reply has been queued and delivered.
        EXPECT_TRUE(wait_until([&] {
            main_thread.run_turn();
            return reply.has_value();
        })) << message;
        // A reply that never came gives a null value, which matches no envelope, so the caller's
        // comparison fails too.
        return reply ? Json::parse(*reply) : Json();
    }

    Json invoke(const std::string& cmd, const Json& args = Json::object()) {
        return post(Json{{"cmd", cmd}, {"args", args}}.dump());
    }
};

}  // namespace

TEST(ShellBridge, AnswersAppCommandsAndPluginsInAnEnvelope) {
    BridgeFixture fixture;
    TempDir dir;
    fixture.context->cache = dir / "cache";
    const auto made = dir / "cache" / "marlow-sonara-installer";
    // The parent folder `cache` does not exist yet, so the plain call fails; the recursive call
    // after it creates both levels.
    EXPECT_EQ(fixture.invoke("fs_mkdir", {{"path", made.string()}}),
              rejected_with("No such file or directory (os error 2)"));
    EXPECT_EQ(fixture.invoke("fs_mkdir", {{"path", made.string()}, {"recursive", true}}), Json({{"ok", nullptr}}));
    EXPECT_TRUE(std::filesystem::is_directory(made));
    EXPECT_EQ(fixture.invoke("plugin:app|version"), Json({{"ok", "0.1.9"}}));
}

TEST(ShellBridge, RejectsBeforeAnythingRuns) {
    BridgeFixture fixture;
    // The cases fail at different stages: the message's shape, the grant of the command name, and
    // the type of an argument. Grants match whole names, so `get_en` is refused although `get_env`
    // differs by one letter only.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"cmd":"get_en","args":{}})", "get_en not allowed on window \"main\""},
        {R"({"cmd":"fs_mkdir","args":{"path":"/nonexistent/x","recursive":"yes"}})",
         "invalid args `recursive` for command `fs_mkdir`: invalid type: a string, expected a boolean"},
        {R"({"cmd":"plugin:window|set_size","args":{}})", "plugin:window|set_size not allowed on window \"main\""},
        {R"({"cmd":"plugin:nothing","args":{}})", "plugin:nothing not allowed on window \"main\""},
        {R"(["get_env"])", "invalid invoke message: not a JSON object"},
        {R"({"args":{}})", "invalid invoke message: no command name"},
        {R"({"cmd":"get_env","args":[1]})", "invalid invoke message: args must be an object"},
    };
    for (const auto& [message, error] : cases) {
        EXPECT_EQ(fixture.post(message), rejected_with(error)) << message;
    }
    // fs_mkdir is granted, but its bad `recursive` argument has to be found before any part of the
    // command runs.
    EXPECT_FALSE(std::filesystem::exists("/nonexistent/x"));
}

// Only the main frame showing the stored pages, holding no other frame, is
// heard; any other sender is refused before its message is read, so nothing runs.
TEST(ShellBridge, RefusesEverySenderButTheMainFrameOfTheStoredPages) {
    BridgeFixture fixture;
    TempDir dir;
    fixture.context->cache = dir.path();
    const auto made = dir / "marlow-sonara-installer";
    // This message would succeed from the right sender, since the parent folder exists. The last
    // step posts the same text from our page, which shows that the refusals were due to the sender
    // alone.
    const std::string mkdir = Json{{"cmd", "fs_mkdir"}, {"args", {{"path", made.string()}}}}.dump();
    // Each entry breaks one or more parts of the rule. Scheme, host and port all count: a port
    // after `localhost` or a longer host name that merely starts with it makes another origin.
    const std::vector<shell::MessageSender> strangers{
        {true, "http://127.0.0.1:8080/index.html"},
        {true, "https://localhost/index.html"},
        {true, "installer://localhost:80/index.html"},
        {true, "installer://localhost.example.com/index.html"},
        {true, "installer://other/index.html"},
        {true, "about:blank"},
        {true, "data:text/html,<script>1</script>"},
        {true, ""},
        {false, "installer://localhost/index.html"},
        {false, "http://127.0.0.1:8080/frame.html"},
        // our page's own function, called while another frame could be the caller
        {true, "installer://localhost/index.html", 1},
    };
    for (const auto& sender : strangers) {
        const Json envelope = fixture.post(mkdir, sender);
        EXPECT_NE(rejection_text(envelope).find("only the installer's own page may call the shell"), std::string::npos)
            << sender.uri << envelope;
        EXPECT_FALSE(std::filesystem::exists(made)) << sender.main_frame << " " << sender.uri;
    }
    // A query and a fragment do not change the origin, so the page is still heard with them.
    EXPECT_EQ(fixture.post(mkdir, {true, "installer://localhost/index.html?x#y"}), Json({{"ok", nullptr}}));
    EXPECT_TRUE(std::filesystem::is_directory(made));
}

TEST(ShellBridge, AnswersFromWorkerThreadsReachThePageOnTheMainThreadOnce) {
    ManualMainThread main_thread;
    shell::PluginList plugins;
    std::atomic_bool answered{false};
    auto answer_twice = [&](std::string_view, const Json&, std::shared_ptr<commands::CallContext>,
                            commands::Responder respond) {
        respond(commands::Answer::resolve("from the command thread"));
        respond(commands::Answer::resolve("a second answer is dropped"));
        // Set after both answers, so once the wait below ends the second one has been given as
        // well and can no longer arrive late.
        answered = true;
        return true;
    };
    shell::Bridge bridge(
        shell::main_window_access(), plugins, answer_twice, [] { return std::make_shared<TestContext>(); },
        main_thread);
    std::vector<std::pair<std::string, std::thread::id>> replies;
    bridge.handle(OUR_PAGE, R"({"cmd":"download","args":{}})",
                  [&](std::string envelope) { replies.emplace_back(std::move(envelope), std::this_thread::get_id()); });
    ASSERT_TRUE(wait_until([&] { return answered.load(); }));
    // No turn has run yet, so the answer may be queued but must not have reached the page. It is
    // also why `replies` needs no lock: only run_turn calls the function that fills it.
    EXPECT_TRUE(replies.empty());
    std::thread main([&] { main_thread.run_turn(); });  // this test's "main thread"
    // Read before join(), because a joined thread object no longer has the id of the thread it
    // stood for.
    const auto main_id = main.get_id();
    main.join();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].first, R"({"ok":"from the command thread"})");
    EXPECT_EQ(replies[0].second, main_id);
}

// A command that waits for a child process holds neither the main thread nor
// the plug-ins; app commands still run one at a time, in the order posted.
TEST(ShellBridge, AppCommandsRunOneAtATimeOffTheMainThread) {
    ManualMainThread main_thread;
    shell::PluginList plugins;
    plugins.push_back(std::make_unique<shell::AppInfoPlugin>());
    std::promise<void> release_first;
    // Keeps the first command waiting until the test has seen what happens meanwhile.
    auto first_released = release_first.get_future().share();
    std::mutex mutex;
    std::vector<std::string> started;
    std::vector<std::thread::id> threads;
    std::atomic_int running{0};
    std::atomic_int most_running{0};
    auto slow_commands = [&](std::string_view name, const Json&, std::shared_ptr<commands::CallContext>,
                             commands::Responder respond) {
        // Each command counts itself in here and out after its wait. Two commands overlapping
        // would bring `running` to 2, while one at a time leaves the maximum at 1.
        most_running = std::max(most_running.load(), ++running);
        {
            std::lock_guard lock(mutex);
            started.emplace_back(name);
            threads.push_back(std::this_thread::get_id());
        }
        if (name == "first") first_released.wait();
        --running;
        respond(commands::Answer::resolve(std::string(name)));
        return true;
    };
    shell::Bridge bridge(
        TEST_ACCESS, plugins, slow_commands, [] { return std::make_shared<TestContext>(); }, main_thread);
    std::vector<std::string> replies;
    const auto reply = [&](std::string envelope) { replies.push_back(std::move(envelope)); };
    for (const char* name : {"first", "second", "third"}) {
        bridge.handle(OUR_PAGE, Json{{"cmd", name}, {"args", Json::object()}}.dump(), reply);
    }
    // Posted last but expected first: a plug-in call does not queue up behind the app commands.
    bridge.handle(OUR_PAGE, R"({"cmd":"plugin:app|version","args":{}})", reply);

    const auto started_so_far = [&] {
        std::lock_guard lock(mutex);
        return started;
    };
    // The plug-in's reply and the start of the first command happen independently, so the wait is
    // for both. Checking after only one of them could find the other still missing.
    ASSERT_TRUE(wait_until([&] {
        main_thread.run_turn();
        return !replies.empty() && !started_so_far().empty();
    }));
    EXPECT_EQ(replies, std::vector<std::string>{R"({"ok":"0.1.9"})"});
    // The second and third commands were posted before this point and must not have started while
    // the first still waits.
    EXPECT_EQ(started_so_far(), std::vector<std::string>{"first"});
    release_first.set_value();
    ASSERT_TRUE(wait_until([&] {
        main_thread.run_turn();
        // Three app commands and the plug-in call make four replies; the plug-in's is already at
        // index 0.
        return replies.size() == 4;
    }));
    EXPECT_EQ(replies[1], R"({"ok":"first"})");
    EXPECT_EQ(replies[2], R"({"ok":"second"})");
    EXPECT_EQ(replies[3], R"({"ok":"third"})");
    EXPECT_EQ(most_running.load(), 1);
    std::lock_guard lock(mutex);
    // The test's own thread plays the main thread here, as it is the one that calls run_turn.
    for (const auto& thread : threads) EXPECT_NE(thread, std::this_thread::get_id());
}

// Tasks still running when the window is gone answer into a bridge that no
// longer exists: their answers must reach neither the page nor the queue.
TEST(ShellBridge, AnswersAfterTheBridgeIsGoneAreDropped) {
    ManualMainThread main_thread;
    shell::PluginList plugins;
    std::mutex mutex;
    std::vector<commands::Responder> pending;
    auto keep_for_later = [&](std::string_view, const Json&, std::shared_ptr<commands::CallContext>,
                              commands::Responder respond) {
        std::lock_guard lock(mutex);
        // Keeping the responder leaves the call unanswered after the dispatcher has returned, so
        // the test can choose when and from which thread to answer.
        pending.push_back(std::move(respond));
        return true;
    };
    const auto kept = [&] {
        std::lock_guard lock(mutex);
        return pending.size();
    };
    std::optional<shell::Bridge> bridge;
    bridge.emplace(
        shell::main_window_access(), plugins, keep_for_later, [] { return std::make_shared<TestContext>(); },
        main_thread);
    int replies = 0;
    bridge->handle(OUR_PAGE, R"({"cmd":"download","args":{}})", [&](std::string) { ++replies; });
    bridge->handle(OUR_PAGE, R"({"cmd":"download","args":{}})", [&](std::string) { ++replies; });
    // Both calls get here although neither has been answered: the next command starts once the
    // dispatcher returns, not once its answer is given. After this nothing adds to `pending`, so
    // it is read below without the lock.
    ASSERT_TRUE(wait_until([&] { return kept() == 2; }));
    // This answer is in the queue when the bridge goes, while the one from the `late` thread comes
    // afterwards. They cover the two ways an answer can miss its bridge.
    pending[0](commands::Answer::resolve("queued before the end"));
    bridge.reset();
    std::thread late([&] { pending[1](commands::Answer::resolve("after the end")); });
    late.join();
    // The queued work still runs and is counted, but finds no bridge and calls nobody. The later
    // answer must not be queued at all, or this would be 2.
    EXPECT_EQ(main_thread.run_turn(), 1u);  // only the answer queued while the bridge still was
    EXPECT_EQ(replies, 0);
}

// Closing the window must not hang on a command whose child process has not
// ended: the bridge goes at once, and the late answer reaches nobody.
TEST(ShellBridge, GoesWithoutWaitingForACommandStillRunning) {
    ManualMainThread main_thread;
    shell::PluginList plugins;
    std::promise<void> release;
    std::atomic_bool started{false};
    std::atomic_bool finished{false};
    // The lambda holds its own copy of the shared future but refers to the two flags by reference,
    // so they have to outlive the command.
    auto stuck = [&, released = release.get_future().share()](std::string_view, const Json&,
                                                              std::shared_ptr<commands::CallContext>,
                                                              commands::Responder respond) {
        started = true;
        released.wait();
        respond(commands::Answer::resolve("too late"));
        finished = true;
        return true;
    };
    std::optional<shell::Bridge> bridge;
    bridge.emplace(
        shell::main_window_access(), plugins, stuck, [] { return std::make_shared<TestContext>(); }, main_thread);
    int replies = 0;
    bridge->handle(OUR_PAGE, R"({"cmd":"get_system_info","args":{}})", [&](std::string) { ++replies; });
    // Makes sure the command is really running when the bridge is destroyed, not merely waiting to
    // start.
    ASSERT_TRUE(wait_until([&] { return started.load(); }));
    bridge.reset();
    // The command can end only after set_value() below, so a reset() that waited for it would
    // never get this far.
    EXPECT_FALSE(finished.load());
    release.set_value();
    // Waits until the command has made its last use of the test's locals. Its answer comes before
    // the flag, so by now it has been given and dropped, and the turn below finds nothing queued.
    ASSERT_TRUE(wait_until([&] { return finished.load(); }));
    EXPECT_EQ(main_thread.run_turn(), 0u);
    EXPECT_EQ(replies, 0);
}

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer cannot start threads in a child forked from a process that
// has some, and the full-device cases answer in such a child.
constexpr bool FORKED_CHILD_MAY_START_THREADS = false;
#else
constexpr bool FORKED_CHILD_MAY_START_THREADS = true;
#endif

// A failure reaches the page as its kind and its words: the kind is what the
// page answers (asking for room, trying without a proxy), the words are what
// the user and the reports read.
TEST(ShellBridge, FailuresReachThePageAsTheirKindAndTheirWords) {
    // The 1 MiB body is far larger than the 64k tmpfs of the full-device case, so that download
    // runs out of room partway.
    LocalHttpServer server([](const RecordedRequest& request) {
        if (request.target == "/gone.zip") return HttpReply::text(404, "gone");
        return HttpReply::text(200, patterned_body(1024 * 1024), "application/zip");
    });
    TempDir dir;
    const std::string nobody = "http://127.0.0.1:9";
    struct Case {
        const char* what;
        std::string cmd;
        Json args;
        std::string server;
        std::string kind;
        std::string text;
        const char* full_device = nullptr;  // tmpfs options for `dir`, when the device is to be full
    };
    // `server` becomes the only entry in the context's server list, which is why each download
    // names the one it uses. With nr_inodes=1 the tmpfs has its single inode taken by its own
    // root, so not even an empty folder can be added.
    const std::vector<Case> cases{
        {"a download nobody answers", "download", download_args(nobody + "/p.zip", dir / "p.zip"), nobody, "notSent",
         "error sending request for url (" + nobody + "/p.zip)"},
        {"a download the server refuses", "download", download_args(server.url("/gone.zip"), dir / "p.zip"),
         server.url(""), "status", "request failed with status code 404: gone"},
        {"a header that would end its line", "download",
         download_args(server.url("/p.zip"), dir / "p.zip", {{"X-Tag", "1\r\nX-Injected: 2"}}), server.url(""),
         "refused", "invalid value for HTTP header \"X-Tag\""},
        {"a folder in one that is missing",
         "fs_mkdir",
         {{"path", (dir / "missing" / "new").string()}},
         "",
         "plain",
         "No such file or directory (os error 2)"},
        // The words the system has for a full device: a text of the same
        // words from anywhere else is plain.
        {"a download onto a full device", "download", download_args(server.url("/p.zip"), dir / "p.zip"),
         server.url(""), "diskFull", "No space left on device (os error 28)", "size=64k"},
        {"a folder on a device with no room for its entry",
         "fs_mkdir",
         {{"path", (dir / "new").string()}},
         "",
         "diskFull",
         "No space left on device (os error 28)",
         "size=64k,nr_inodes=1"},
    };
    for (const auto& c : cases) {
        if (c.full_device && !FORKED_CHILD_MAY_START_THREADS) {
            std::cout << "skipped under ThreadSanitizer: " << c.what << std::endl;
            continue;
        }
        // Builds the fixture inside the function so that, for a full device, the bridge and its
        // threads start in the forked child: threads of the parent do not exist there. The
        // envelope is returned as text to be compared outside.
        const auto answer = [&] {
            BridgeFixture fixture;
            fixture.context->downloads = dir.path();
            fixture.context->servers = std::vector<std::string>{c.server};
            return fixture.invoke(c.cmd, c.args).dump();
        };
        const auto envelope = c.full_device ? in_private_mount_namespace([&] {
            // A failed mount gives a text that matches no envelope and so fails the case. Only a
            // namespace that could not be had counts as a reason to skip.
            return mount_tmpfs(dir.path().string(), c.full_device) ? answer() : std::string("cannot mount");
        })
                                            : std::optional(answer());
        if (!envelope) {
            std::cout << "skipped without a private mount namespace: " << c.what << std::endl;
            continue;
        }
        EXPECT_EQ(*envelope, rejected_with(c.text, c.kind).dump()) << c.what;
    }
}

TEST(ShellBridge, EnvelopesKeepTheBareValue) {
    // The kind does not come from the text: a rejection that mentions os error 28 but sets no kind
    // stays `plain`.
    EXPECT_EQ(shell::envelope_text(commands::Answer::reject({.text = "boom (os error 28)"})),
              R"J({"err":{"kind":"plain","text":"boom (os error 28)"}})J");
    EXPECT_EQ(shell::envelope_text(commands::Answer::resolve()), R"({"ok":null})");
    EXPECT_EQ(shell::envelope_text(commands::Answer::resolve(Json{{"a", 1}})), R"({"ok":{"a":1}})");
}

// Copying a value is recursive: a message nested this deep once ended the
// process on its stack. It is refused while it is read; the deepest nesting
// allowed is read whole.
TEST(ShellBridge, RefusesAMessageNestedDeeperThanTheLimit) {
    BridgeFixture fixture;
    // Gives that many empty arrays inside each other: nested(2) is [[]].
    const auto nested = [](int levels) {
        return std::string(static_cast<std::size_t>(levels), '[') + std::string(static_cast<std::size_t>(levels), ']');
    };
    const std::string too_deep = "invalid invoke message: nested deeper than 64 levels";
    EXPECT_EQ(fixture.post(R"({"cmd":"fs_mkdir","args":{"path":)" + nested(100000) + "}}"), rejected_with(too_deep));

    // The message is the first level and args the second.
    for (const auto& message :
         {R"({"cmd":"fs_mkdir","args":{"path":)" + nested(63) + "}}", R"({"cmd":"fs_mkdir","x":)" + nested(64) + "}"}) {
        // Both messages reach level 65: two levels around nested(63), or one around nested(64).
        // The second puts the depth under a key other than cmd and args, which counts just the
        // same.
        const auto parsed = shell::parse_invoke_message(message);
        ASSERT_FALSE(parsed) << message;
        EXPECT_EQ(parsed.failure().text, too_deep);
    }
    // Two levels around nested(62) make exactly 64, the deepest that is read.
    const auto deepest = shell::parse_invoke_message(R"({"cmd":"fs_mkdir","args":{"path":)" + nested(62) + "}}");
    ASSERT_TRUE(deepest);
    EXPECT_EQ(deepest->args["path"].dump(), nested(62));
}
