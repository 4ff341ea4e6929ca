/*
 * Joins the window backend, the plug-ins and the invoke bridge. A page message goes through the
 * bridge with a call context for the page shown at that time; channel messages and events travel
 * back as scripts evaluated in the main window. Work for the main thread passes through a gate,
 * which end() closes.
 */
#include "shell/shell_core.hpp"

#include "shell/plugins/app_info_plugin.hpp"
#include "shell/plugins/path_plugin.hpp"
#include "shell/plugins/window_plugin.hpp"
#include "shell/stored_pages.hpp"

namespace installer::shell {

namespace {

constexpr std::string_view PAGE_WINDOW = "main";

}  // namespace

// Members are built in the order they are declared, and later ones use earlier ones: the hub takes
// the gate, the call context takes the paths and the hub, and the bridge calls back into both.
ShellCore::ShellCore(ShellBackend& backend, const ApplicationContext& context, const PluginList& plugins,
                     const AppDispatcher& dispatcher)
    : backend_(backend),
      plugins_(plugins),
      paths_(context.bundle_identifier),
      main_thread_gate_(MainThreadGate::open(backend.main_thread_queue())),
      channels_(ChannelHub::create(main_thread_gate_,
                                   [this](const std::string& script) {
                                       // A script that arrives while no window is open is dropped.
                                       if (WebWindow* page = window(PAGE_WINDOW)) page->evaluate(script);
                                   })),
      call_context_(std::make_shared<ShellCallContext>(paths_, channels_)),
      // Channel messages sent before an answer reach the page before it.
      bridge_(
          *context.access, plugins, dispatcher, [this] { return call_context_->for_page_shown_now(); },
          backend.main_thread_queue(), [this] { channels_->flush(); }) {}

// Closes the gate even when the backend has not called end() itself.
ShellCore::~ShellCore() { end(); }

void ShellCore::set_up_plugins() {
    for (const auto& plugin : plugins_) plugin->set_up(*this);
}

void ShellCore::receive_page_message(const MessageSender& sender, std::string_view text, Bridge::Reply reply) {
    bridge_.handle(sender, text, std::move(reply));
}

// A new document has no channels yet; those of the old one are gone.
void ShellCore::page_committed() { channels_->forget_page(); }

void ShellCore::end() { main_thread_gate_->close(); }

void ShellCore::emit_to_page(std::string_view event, const Json& payload, std::function<void(bool)> done) {
    WebWindow* page = window(PAGE_WINDOW);
    // No window counts as no listeners, and done then runs before this method returns; otherwise
    // it runs when the script's result arrives.
    if (page == nullptr) {
        if (done) done(false);
        return;
    }
    page->evaluate(page_event_script(event, payload), [done = std::move(done)](std::optional<std::string> result) {
        // Only the text "true" counts as having listeners; "false" and an absent result both give
        // false.
        if (done) done(result == "true");
    });
}

PluginList with_shell_plugins(PluginList application_plugins) {
    PluginList plugins;
    plugins.push_back(std::make_unique<AppInfoPlugin>());
    plugins.push_back(std::make_unique<PathPlugin>());
    plugins.push_back(std::make_unique<WindowPlugin>());
    for (auto& plugin : application_plugins) plugins.push_back(std::move(plugin));
    return plugins;
}

std::string stored_page_address(std::string_view page) {
    return std::string(STORED_PAGES_SCHEME) + "://" + std::string(STORED_PAGES_HOST) + "/" + std::string(page);
}

std::string page_event_script(std::string_view event, const Json& payload) {
    // A page without window.__ipc yields false. The event name is written as a JSON string, so a
    // quote in it cannot end the script's literal, and invalid UTF-8 in the payload is replaced
    // instead of throwing.
    return "window.__ipc ? window.__ipc.emit(" + Json(event).dump() + ", " +
           payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ") : false";
}

}  // namespace installer::shell
