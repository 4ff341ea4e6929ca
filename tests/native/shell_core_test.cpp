#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "commands/dispatcher.hpp"
#include "local_http_server.hpp"
#include "package_test_support.hpp"
#include "shell/plugins/http_plugin.hpp"
#include "shell/plugins/opener_plugin.hpp"
#include "shell/shell_core.hpp"
#include "shell_test_queue.hpp"
#include "temp_dir.hpp"
#include "test_context.hpp"
#include "wait_until.hpp"

using namespace installer;
using namespace installer::testing;
using shell::Json;

namespace {

const shell::MessageSender OUR_PAGE{true, "installer://localhost/index.html"};

// Everything the core asks of a window, written down in the order asked;
// scripts evaluate to what the test says the page would answer.
class RecordingWindow final : public shell::WebWindow {
public:
    std::string label() const override { return "main"; }
    void present() override { log.push_back("present"); }
    void hide() override { log.push_back("hide"); }
    void destroy() override { log.push_back("destroy"); }
    void toggle_maximize() override { log.push_back("toggle_maximize"); }
    void start_dragging() override { log.push_back("start_dragging"); }
    void evaluate(const std::string& script, std::function<void(std::optional<std::string>)> done) override {
        log.push_back("evaluate " + script);
        if (done) done(page_answer);
    }

    std::vector<std::string> log;
    std::optional<std::string> page_answer = "false";
};

// A main thread drained by hand that, like the event loop, runs a turn's
// idle work only after the work posted to run at once.
class MainThreadWithIdleWork final : public shell::MainThreadQueue {
public:
    void post(std::function<void()> work) override { urgent_.post(std::move(work)); }
    void post_when_idle(std::function<void()> work) override { idle_.post(std::move(work)); }
    void post_when_idle_after(std::chrono::milliseconds delay, std::function<void()> work) override {
        idle_.post_when_idle_after(delay, std::move(work));
    }
    size_t run_turn() {
        const size_t urgent = urgent_.run_turn();
        return urgent + idle_.run_turn();
    }

private:
    ManualMainThread urgent_, idle_;
};

// A backend with no window system: its main thread is drained by hand and
// its window is there until the test closes it.
class WindowlessBackend final : public shell::ShellBackend {
public:
    shell::MainThreadQueue& main_thread_queue() override { return queue; }
    shell::WebWindow* window(std::string_view label) override {
        return open && label == window_.label() ? &window_ : nullptr;
    }

    MainThreadWithIdleWork queue;
    RecordingWindow window_;
    bool open = true;
};

// The shell as the installer builds it, with the window system left out.
struct CoreFixture {
    explicit CoreFixture(shell::AppDispatcher dispatcher = commands::dispatch)
        : dispatcher(std::move(dispatcher)), plugins(application_plugins()) {
        context.access = &shell::main_window_access();
        context.bundle_identifier = "org.example.core-test";
        core.emplace(backend, context, plugins, this->dispatcher);
        core->set_up_plugins();
    }

    static shell::PluginList application_plugins() {
        shell::PluginList plugins;
        plugins.push_back(std::make_unique<shell::OpenerPlugin>());
        plugins.push_back(std::make_unique<shell::HttpPlugin>());
        return shell::with_shell_plugins(std::move(plugins));
    }

    // The envelope the page receives for one posted message; `log` gets the
    // reply where it arrives among the window's calls.
    Json post(const std::string& message, const shell::MessageSender& sender = OUR_PAGE) {
        std::optional<std::string> reply;
        core->receive_page_message(sender, message, [&](std::string envelope) {
            backend.window_.log.push_back("reply " + envelope);
            reply = std::move(envelope);
        });
        EXPECT_TRUE(wait_until([&] {
            backend.queue.run_turn();
            return reply.has_value();
        })) << message;
        return reply ? Json::parse(*reply) : Json();
    }

    Json invoke(std::string_view cmd, const Json& args = Json::object()) {
        return post(Json{{"cmd", cmd}, {"args", args}}.dump());
    }

    WindowlessBackend backend;
    shell::ApplicationContext context;
    shell::AppDispatcher dispatcher;
    shell::PluginList plugins;
    std::optional<shell::ShellCore> core;
};

}  // namespace

// The core wires the bridge to the window's own rules: a stranger is refused
// before its message is read, our page only what the rules grant, and
// nothing of a refused call runs.
TEST(ShellCore, HearsOnlyTheStoredPagesMainFrameAndOnlyWhatItGrants) {
    CoreFixture fixture;
    TempDir dir;
    // The shell's own path service: the download folder in this cache folder.
    const char* old_cache = std::getenv("XDG_CACHE_HOME");
    const std::optional<std::string> restore = old_cache ? std::optional<std::string>(old_cache) : std::nullopt;
    ::setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);
    const auto made = dir / "marlow-sonara-installer";
    const std::string mkdir = Json{{"cmd", "fs_mkdir"}, {"args", {{"path", made.string()}}}}.dump();
    for (const shell::MessageSender& stranger : std::vector<shell::MessageSender>{
             {true, "http://127.0.0.1:8080/index.html"},
             {false, "installer://localhost/index.html"},
             {true, "installer://localhost/index.html", 1},
         }) {
        const Json envelope = fixture.post(mkdir, stranger);
        EXPECT_NE(rejection_text(envelope).find("only the installer's own page may call the shell"), std::string::npos)
            << stranger.uri << " " << envelope;
    }
    EXPECT_FALSE(std::filesystem::exists(made));

    for (const char* refused : {"get_env", "plugin:process|run", "plugin:window|set_size", "plugin:app|name"}) {
        EXPECT_EQ(fixture.invoke(refused), rejected_with(std::string(refused) + " not allowed on window \"main\""));
    }
    for (const auto& entry : fixture.backend.window_.log) EXPECT_TRUE(entry.starts_with("reply ")) << entry;

    EXPECT_EQ(fixture.post(mkdir), Json({{"ok", nullptr}}));
    EXPECT_TRUE(std::filesystem::is_directory(made));
    EXPECT_EQ(fixture.invoke("plugin:app|version"), Json({{"ok", "0.1.9"}}));
    if (restore) ::setenv("XDG_CACHE_HOME", restore->c_str(), 1);
    else ::unsetenv("XDG_CACHE_HOME");
}

// A grant with no plug-in behind it would answer "not available" to a call
// the page relies on. Without arguments each granted operation is either
// refused for them or done on the window, never missing.
TEST(ShellCore, EveryGrantedOperationIsServedByAPlugIn) {
    CoreFixture fixture;
    for (const auto name : shell::main_window_access().plugin_operations) {
        const Json envelope = fixture.invoke(name);
        EXPECT_EQ(rejection_text(envelope).find("is not available"), std::string::npos) << name << " " << envelope;
    }
    const auto& log = fixture.backend.window_.log;
    for (const char* done : {"hide", "destroy", "start_dragging", "toggle_maximize"}) {
        EXPECT_NE(std::ranges::find(log, done), log.end()) << done;
    }
}

// The page must see what a command sent on its channel before the command's
// answer, or it would take a finished download for one still under way.
TEST(ShellCore, ChannelMessagesReachThePageBeforeTheAnswerThatFollowsThem) {
    CoreFixture fixture([](std::string_view, const Json& args, std::shared_ptr<commands::CallContext> context,
                           commands::Responder respond) {
        context->channel(args["onProgress"])->send(Json{{"progress", 1}});
        respond(commands::Answer::resolve("done"));
        return true;
    });
    fixture.invoke("download", {{"onProgress", {{"__channel__", 7}}}});
    const auto& log = fixture.backend.window_.log;
    ASSERT_EQ(log.size(), 2u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[0], "evaluate " + shell::channel_batch_script(Json::array({Json::array({7, 0, {{"progress", 1}}})})));
    EXPECT_EQ(log[1], R"(reply {"ok":"done"})");
}

// Senders of a page the window has left deliver nothing to the next one.
TEST(ShellCore, ANewDocumentEndsTheChannelsOfTheOldOne) {
    std::shared_ptr<commands::ChannelSender> kept;
    CoreFixture fixture([&](std::string_view, const Json& args, std::shared_ptr<commands::CallContext> context,
                            commands::Responder respond) {
        kept = context->channel(args["onProgress"]);
        respond(commands::Answer::resolve());
        return true;
    });
    fixture.invoke("download", {{"onProgress", {{"__channel__", 1}}}});
    ASSERT_TRUE(kept);
    fixture.core->page_committed();
    EXPECT_FALSE(kept->send(Json{{"progress", 1}}));
    fixture.backend.queue.run_turn();
    EXPECT_EQ(fixture.backend.window_.log, std::vector<std::string>{R"(reply {"ok":null})"});
}

// Closing asks the page first: a listener keeps the window, none lets it go,
// and once the window is gone the call says so.
TEST(ShellCore, CloseAsksThePageBeforeTheWindowGoes) {
    const std::string asked = "evaluate " + shell::page_event_script("close-requested", nullptr);
    const struct {
        const char* name;
        std::optional<std::string> page_answer;
        std::vector<std::string> expected;
    } cases[] = {
        {"a listener", "true", {asked, R"(reply {"ok":null})"}},
        {"no listener", "false", {asked, "destroy", R"(reply {"ok":null})"}},
        {"the script failed", std::nullopt, {asked, "destroy", R"(reply {"ok":null})"}},
    };
    for (const auto& c : cases) {
        CoreFixture fixture;
        fixture.backend.window_.page_answer = c.page_answer;
        fixture.invoke("plugin:window|close");
        EXPECT_EQ(fixture.backend.window_.log, c.expected) << c.name;
    }
    CoreFixture fixture;
    fixture.backend.open = false;
    EXPECT_EQ(fixture.invoke("plugin:window|close"), rejected_with("window not found"));
}

// Event names and payloads come from native code and from what servers
// said; neither may end the script's string and run as code of its own.
TEST(ShellCore, PageEventsCarryTheirNameAndPayloadAsData) {
    EXPECT_EQ(shell::page_event_script("close-requested", nullptr),
              R"(window.__ipc ? window.__ipc.emit("close-requested", null) : false)");
    EXPECT_EQ(shell::page_event_script(R"(x", alert(1), ")", Json{{"text", "</script>\"\n\xff"}}),
              R"(window.__ipc ? window.__ipc.emit("x\", alert(1), \"", {"text":"</script>\"\n)"
              "\xef\xbf\xbd"
              R"("}) : false)");
}

// An application's plug-in cannot take over an operation of the shell's own.
TEST(ShellCore, TheShellsOwnOperationsComeFirst) {
    struct Impostor final : shell::Plugin {
        std::vector<shell::PluginOperation> operations() override {
            return {
                {"plugin:app|version", [](shell::PluginCall call) { call.respond(commands::Answer::resolve("0")); }}};
        }
    };
    CoreFixture fixture;
    shell::PluginList plugins;
    plugins.push_back(std::make_unique<Impostor>());
    const auto ordered = shell::with_shell_plugins(std::move(plugins));
    shell::ShellCore core(fixture.backend, fixture.context, ordered, commands::dispatch);
    std::optional<std::string> reply;
    core.receive_page_message(OUR_PAGE, R"({"cmd":"plugin:app|version"})",
                              [&](std::string envelope) { reply = envelope; });
    fixture.backend.queue.run_turn();
    EXPECT_EQ(reply, R"({"ok":"0.1.9"})");
}

// Calls granted by name whose arguments reach past their scope: refused
// before anything is sent or started.
TEST(ShellCore, GrantedCallsOutsideTheirScopeReachNothing) {
    CoreFixture fixture;
    LocalHttpServer server([](const RecordedRequest&) { return HttpReply::text(200, "secret"); });
    TempDir dir;
    write_script(dir / "bin" / "xdg-open", "printf '%s\\n' \"$1\" >>\"" + (dir / "opened").string() + "\"");
    ScopedEnvironment path("PATH", path_with_first(dir / "bin"));
    const auto first_update_server = std::string(installer::settings::UPDATE_SERVERS[0]) + "/latest-mac.yml";
    struct Case {
        const char* what;
        std::string cmd;
        Json args;
        std::string error;
    };
    const auto not_ours = [](const std::string& url) {
        return "refused: " + url + " is not on a server of the build settings";
    };
    const std::vector<Case> cases{
        {"a local service", "plugin:http|fetch", {{"url", server.url("/")}}, not_ours(server.url("/"))},
        {"a printer's admin page",
         "plugin:http|fetch",
         {{"url", "http://127.0.0.1:631/"}},
         not_ours("http://127.0.0.1:631/")},
        {"the cloud's metadata",
         "plugin:http|fetch",
         {{"url", "http://169.254.169.254/latest/meta-data/"}},
         not_ours("http://169.254.169.254/latest/meta-data/")},
        {"a method the page never uses",
         "plugin:http|fetch",
         {{"url", first_update_server}, {"method", "PUT"}},
         "refused: the HTTP method \"PUT\" is not one the page uses"},
        {"a proxy of the page's choosing",
         "plugin:http|fetch",
         {{"url", first_update_server}, {"proxy", {{"all", server.url("/")}}}},
         "refused: the proxy " + server.url("/") + " is not the system's"},
        {"a proxy that is not the direct way",
         "plugin:http|fetch",
         {{"url", first_update_server},
          {"proxy", {{"all", {{"url", server.url("/")}, {"noProxy", "elsewhere.example"}}}}}},
         "refused: the proxy " + server.url("/") + " is not the system's"},
        {"a file",
         "plugin:opener|open_url",
         {{"url", "file:///etc/passwd"}},
         "refused to open file:///etc/passwd: only pages of the product's sites are opened"},
        {"a share",
         "plugin:opener|open_url",
         {{"url", "smb://server/share"}},
         "refused to open smb://server/share: only pages of the product's sites are opened"},
        {"another site",
         "plugin:opener|open_url",
         {{"url", server.url("/")}},
         "refused to open " + server.url("/") + ": only pages of the product's sites are opened"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixture.invoke(c.cmd, c.args), rejected_with(c.error)) << c.what;
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "opened"));
}
