// The GTK backend of the shell: the web context with the stored pages and
// the web-process part of the bridge, the window and the event loop. What
// the page posts goes to the shell core.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <variant>

#include "platform/fatal.hpp"
#include "platform/program_files.hpp"
#include "product/product.hpp"
#include "shell/application.hpp"
#include "shell/gobject_ref.hpp"
#include "shell/gtk/frame_messages.hpp"
#include "shell/gtk/glib_main_thread.hpp"
#include "shell/gtk/gtk_web_window.hpp"
#include "shell/gtk/stored_pages_scheme.hpp"
#include "shell/shell_backend.hpp"
#include "shell/shell_core.hpp"

namespace installer::shell {
namespace {

// Boxed WebKit types with their own reference counts.
using UserScript = std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)>;
using ApplicationInfo = std::unique_ptr<WebKitApplicationInfo, decltype(&webkit_application_info_unref)>;

// The bridge's entry point runs in the web process and ships beside the
// executable; without it no page could call the shell at all.
std::string web_process_extension_folder() {
    const auto executable = platform::running_executable();
    return ((executable ? executable->parent_path() : std::filesystem::path()) / WEB_PROCESS_EXTENSION_FOLDER)
        .lexically_normal()
        .string();
}

[[noreturn]] void bridge_entry_point_missing(const std::string& folder) {
    fatal_composed("the application failed while running: the web-process part of the bridge is missing from " +
                   folder);
}

class GtkShell final : public ShellBackend {
public:
    GtkShell(ApplicationContext context, const PluginList& plugins, const AppDispatcher& dispatcher)
        : context_(std::move(context)), core_(*this, context_, plugins, dispatcher) {}

    // Plug-ins, channels and tasks may still post work; none of it may run
    // against what goes away with the shell.
    ~GtkShell() override { core_.end(); }
    GtkShell(const GtkShell&) = delete;
    GtkShell& operator=(const GtkShell&) = delete;

    int run() {
        core_.set_up_plugins();
        create_web_context();
        create_window();
        gtk_main();
        return 0;
    }

    MainThreadQueue& main_thread_queue() override { return main_thread_; }
    WebWindow* window(std::string_view label) override {
        return window_ && window_->alive() && window_->label() == label ? window_.get() : nullptr;
    }

private:
    void create_web_context() {
        const auto data = core_.paths().app_data_dir();
        const auto cache = core_.paths().app_cache_dir();
        // Local storage and the rest of the page's data persist in the
        // application's own data folder.
        auto manager = GObjectRef<WebKitWebsiteDataManager>::adopt(
            webkit_website_data_manager_new("base-data-directory", data ? data->c_str() : nullptr,
                                            "base-cache-directory", cache ? cache->c_str() : nullptr, nullptr));
        web_context_ =
            GObjectRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
        register_stored_pages_scheme(web_context_.get());
        extension_folder_ = web_process_extension_folder();
        if (!std::filesystem::is_directory(extension_folder_)) bridge_entry_point_missing(extension_folder_);
        webkit_web_context_set_web_extensions_directory(web_context_.get(), extension_folder_.c_str());
        g_signal_connect(web_context_.get(), "user-message-received", G_CALLBACK(on_web_process_message), this);
        if (context_.automation) {
            webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
            g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
        }

        scripts_ = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
        for (const auto& source : context_.page_scripts) {
            UserScript script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
                              webkit_user_script_unref);
            webkit_user_content_manager_add_script(scripts_.get(),
                                                   script.get());  // the manager keeps its own reference
        }
    }

    void create_window() {
        window_ = std::make_unique<GtkWebWindow>(context_.window, *context_.access, web_context_.get(), scripts_.get(),
                                                 context_.automation, [this] { gtk_main_quit(); });
        g_signal_connect(window_->web_view(), "load-changed", G_CALLBACK(on_load_changed), this);
        g_signal_connect(window_->web_view(), "user-message-received", G_CALLBACK(on_frame_message), this);
        window_->load(stored_page_address(context_.window.page));
    }

    // A page's invoke message, as the web process hands it over with its sender.
    static gboolean on_frame_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
        GVariant* parameters = webkit_user_message_get_parameters(message);
        if (std::string_view(webkit_user_message_get_name(message)) != FRAME_INVOKE_MESSAGE || parameters == nullptr ||
            !g_variant_is_of_type(parameters, G_VARIANT_TYPE(FRAME_INVOKE_PARAMETERS))) {
            return FALSE;
        }
        const char* text = nullptr;
        gboolean main_frame = FALSE;
        const char* uri = nullptr;
        guint32 other_frames = 0;
        g_variant_get(parameters, "(&sb&su)", &text, &main_frame, &uri, &other_frames);
        auto held = GObjectRef<WebKitUserMessage>::retain(message);
        static_cast<GtkShell*>(self)->core_.receive_page_message(
            MessageSender{main_frame == TRUE, uri, other_frames}, text, [held](const std::string& envelope) {
                webkit_user_message_send_reply(
                    held.get(), webkit_user_message_new(FRAME_INVOKE_MESSAGE, g_variant_new_string(envelope.c_str())));
            });
        return TRUE;
    }

    static gboolean on_web_process_message(WebKitWebContext*, WebKitUserMessage* message, gpointer self) {
        if (std::string_view(webkit_user_message_get_name(message)) != FRAME_BRIDGE_READY_MESSAGE) return FALSE;
        static_cast<GtkShell*>(self)->bridge_entry_point_ready_ = true;
        return TRUE;
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        auto* shell = static_cast<GtkShell*>(self);
        if (event == WEBKIT_LOAD_COMMITTED) shell->core_.page_committed();
        // The web process announces the entry point as it starts, before it
        // loads anything: a page that has loaded without it could call nothing.
        if (event == WEBKIT_LOAD_FINISHED && !shell->bridge_entry_point_ready_) {
            bridge_entry_point_missing(shell->extension_folder_);
        }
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
    GlibMainThreadQueue main_thread_;
    ShellCore core_;  // after the queue it posts to, before the window it reaches
    GObjectRef<WebKitWebContext> web_context_;
    GObjectRef<WebKitUserContentManager> scripts_;
    std::unique_ptr<GtkWebWindow> window_;
    std::string extension_folder_;
    bool bridge_entry_point_ready_ = false;
};

}  // namespace

int run_event_loop(ApplicationContext context, const PluginList& plugins, const AppDispatcher& dispatcher) {
    if (!gtk_init_check(nullptr, nullptr)) fatal("the application failed while running: no display to open");
    GtkShell shell(std::move(context), plugins, dispatcher);
    return shell.run();
}

}  // namespace installer::shell
