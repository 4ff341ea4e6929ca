// The GTK backend of the shell: the web context with the stored pages and
// the bridge, the window, the plug-ins' services and the event loop.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>

#include "lib/fatal.hpp"
#include "lib/product.hpp"
#include "shell/application.hpp"
#include "shell/bridge.hpp"
#include "shell/channel_hub.hpp"
#include "shell/gobject_ref.hpp"
#include "shell/gtk/glib_main_thread.hpp"
#include "shell/gtk/gtk_dialogs.hpp"
#include "shell/gtk/gtk_web_window.hpp"
#include "shell/gtk/stored_pages_scheme.hpp"
#include "shell/main_thread_gate.hpp"
#include "shell/page_scripts.hpp"
#include "shell/shell_call_context.hpp"

namespace installer::shell {
namespace {

// Boxed WebKit types with their own reference counts.
using ScriptReply = std::shared_ptr<WebKitScriptMessageReply>;
using UserScript = std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)>;
using ApplicationInfo = std::unique_ptr<WebKitApplicationInfo, decltype(&webkit_application_info_unref)>;

class GtkShell final : public ShellServices {
public:
    GtkShell(ApplicationContext context, PluginList& plugins, const AppDispatcher& dispatcher)
        : context_(std::move(context)),
          plugins_(plugins),
          paths_(context_.bundle_identifier),
          main_thread_gate_(MainThreadGate::open(main_thread_)),
          dialogs_([this] { return window_ && window_->alive() ? window_->gtk_window() : nullptr; }),
          channels_(ChannelHub::create(main_thread_gate_, [this](const std::string& script) {
              if (WebWindow* window = this->window("main")) window->evaluate(script);
          })),
          call_context_(std::make_shared<ShellCallContext>(paths_, channels_)),
          bridge_(*context_.access, plugins_, dispatcher, [this] { return call_context_; }, main_thread_,
                  [this] { channels_->flush(); }) {}

    // Plug-ins, channels and tasks may still post work; none of it may run
    // against what goes away with the shell.
    ~GtkShell() override { main_thread_gate_->close(); }
    GtkShell(const GtkShell&) = delete;
    GtkShell& operator=(const GtkShell&) = delete;

    int run() {
        for (auto& plugin : plugins_) plugin->set_up(*this);
        create_web_context();
        create_window();
        gtk_main();
        return exit_status_;
    }

    WebWindow* window(std::string_view label) override {
        return window_ && window_->alive() && window_->label() == label ? window_.get() : nullptr;
    }
    MainThreadQueue& main_thread() override { return *main_thread_gate_; }
    Dialogs& dialogs() override { return dialogs_; }
    Clipboard& clipboard() override { return clipboard_; }
    const PathService& paths() const override { return paths_; }
    std::shared_ptr<commands::CallContext> call_context() override { return call_context_; }

    void emit_to_page(std::string_view event, const Json& payload, std::function<void(bool)> done) override {
        WebWindow* target = window("main");
        if (target == nullptr) {
            if (done) done(false);
            return;
        }
        const std::string script = "window.__ipc ? window.__ipc.emit(" + Json(event).dump() + ", " +
                                   payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ") : false";
        target->evaluate(script, [done = std::move(done)](std::optional<std::string> result) {
            if (done) done(result == "true");
        });
    }

private:
    void create_web_context() {
        const auto data = paths_.app_data_dir();
        const auto cache = paths_.app_cache_dir();
        // Local storage and the rest of the page's data persist in the
        // application's own data folder.
        auto manager = GObjectRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
            "base-data-directory", data ? data->c_str() : nullptr, "base-cache-directory",
            cache ? cache->c_str() : nullptr, nullptr));
        web_context_ = GObjectRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
        register_stored_pages_scheme(web_context_.get());
        if (context_.automation) {
            webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
            g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
        }

        scripts_ = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
        for (const auto& source : context_.page_scripts) {
            UserScript script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
                              webkit_user_script_unref);
            webkit_user_content_manager_add_script(scripts_.get(), script.get());  // the manager keeps its own reference
        }
        const std::string handler(BRIDGE_HANDLER_NAME);
        webkit_user_content_manager_register_script_message_handler_with_reply(scripts_.get(), handler.c_str(), nullptr);
        const std::string signal = "script-message-with-reply-received::" + handler;
        g_signal_connect(scripts_.get(), signal.c_str(), G_CALLBACK(on_bridge_message), this);
    }

    void create_window() {
        window_ = std::make_unique<GtkWebWindow>(context_.window, web_context_.get(), scripts_.get(),
                                                 context_.automation, [this] { gtk_main_quit(); });
        g_signal_connect(window_->web_view(), "load-changed", G_CALLBACK(on_load_changed), this);
        window_->load(std::string(PAGE_ORIGIN) + "/" + context_.window.page);
    }

    static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer self) {
        auto* shell = static_cast<GtkShell*>(self);
        GCharPtr text(jsc_value_to_string(value));
        ScriptReply held(webkit_script_message_reply_ref(reply), webkit_script_message_reply_unref);
        auto js_context = GObjectRef<JSCContext>::retain(jsc_value_get_context(value));
        shell->bridge_.handle(text ? text.get() : "", [held, js_context](const std::string& envelope) {
            auto answer = GObjectRef<JSCValue>::adopt(jsc_value_new_string(js_context.get(), envelope.c_str()));
            webkit_script_message_reply_return_value(held.get(), answer.get());
        });
        return TRUE;
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        // A new document has no channels yet; those of the old one are gone.
        if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkShell*>(self)->channels_->forget_page();
    }

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
        ApplicationInfo info(webkit_application_info_new(), webkit_application_info_unref);
        webkit_application_info_set_name(info.get(), std::string(APP_METADATA.product_name).c_str());
        webkit_automation_session_set_application_info(session, info.get());
        g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_web_view), self);
    }

    // The driver's session drives the one window there is.
    static WebKitWebView* on_automation_web_view(WebKitAutomationSession*, gpointer self) {
        auto* shell = static_cast<GtkShell*>(self);
        return shell->window_ ? shell->window_->web_view() : nullptr;
    }

    ApplicationContext context_;
    PluginList& plugins_;
    PathService paths_;
    GlibMainThreadQueue main_thread_;
    std::shared_ptr<MainThreadGate> main_thread_gate_;
    GtkDialogs dialogs_;
    GtkClipboardWriter clipboard_;
    std::shared_ptr<ChannelHub> channels_;
    std::shared_ptr<ShellCallContext> call_context_;
    Bridge bridge_;
    GObjectRef<WebKitWebContext> web_context_;
    GObjectRef<WebKitUserContentManager> scripts_;
    std::unique_ptr<GtkWebWindow> window_;
    int exit_status_ = 0;
};

}  // namespace

int run_event_loop(ApplicationContext context, PluginList& plugins, const AppDispatcher& dispatcher) {
    if (!gtk_init_check(nullptr, nullptr)) fatal("the application failed while running: no display to open");
    GtkShell shell(std::move(context), plugins, dispatcher);
    return shell.run();
}

}  // namespace installer::shell
