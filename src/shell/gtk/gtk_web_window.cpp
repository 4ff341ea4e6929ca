#include "shell/gtk/gtk_web_window.hpp"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

namespace installer::shell {
namespace {

using EvaluateDone = std::function<void(std::optional<std::string>)>;

void evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<EvaluateDone> done(static_cast<EvaluateDone*>(data));
    GErrorSlot error;
    auto value = GObjectRef<JSCValue>::adopt(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    if (!*done) return;
    if (!value) return (*done)(std::nullopt);
    GCharPtr json(jsc_value_to_json(value.get(), 0));
    (*done)(json ? std::optional<std::string>(json.get()) : std::optional<std::string>("null"));
}

std::string_view requested_uri(WebKitNavigationAction* action) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    return uri != nullptr ? uri : "";
}

// How long a page that never says it is ready keeps its window hidden. A test
// that asks whether the page showed the window itself sets a longer one of its
// own, so that the answer does not depend on how busy the machine is.
guint show_deadline_ms() {
    constexpr guint usual = 3000;
    constexpr guint longest = 600000;
    const char* value = std::getenv("INSTALLER_SHOW_DEADLINE_MS");
    if (value == nullptr) return usual;
    const std::string_view text(value);
    guint parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc{} || end != text.data() + text.size() || parsed == 0 || parsed > longest) return usual;
    return parsed;
}

void report_refusal(std::string_view what, std::string_view uri) {
    std::cout << what << " refused: " << uri << std::endl;
}

// What a drop offers, links first, so that its refusal can name it.
GtkTargetList* readable_drop_targets() {
    static GtkTargetList* targets = [] {
        GtkTargetList* list = gtk_target_list_new(nullptr, 0);
        gtk_target_list_add_uri_targets(list, 0);
        gtk_target_list_add_text_targets(list, 0);
        return list;
    }();
    return targets;
}

// The dropped links (or text) on one line, as the log can show them.
std::string dropped_text(GtkSelectionData* data) {
    std::string text;
    if (GStrv uris = gtk_selection_data_get_uris(data)) {
        for (char** uri = uris; *uri != nullptr; ++uri) text += (text.empty() ? "" : " ") + std::string(*uri);
        g_strfreev(uris);
    } else if (guchar* plain = gtk_selection_data_get_text(data)) {
        text = reinterpret_cast<const char*>(plain);
        g_free(plain);
    }
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < ' ' || c == '\x7f') c = ' ';
    }
    return text.empty() ? "(nothing readable)" : text;
}

// Without a graphics device the engine's accelerated drawing goes through a
// software OpenGL, far slower than drawing the page in software directly:
// the welcome page showed about half a second later, and the progress page
// took a busy machine's processor from the download and its check.
bool graphics_device_present() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

}  // namespace

GtkWebWindow::GtkWebWindow(const WindowDeclaration& declaration, const WindowAccess& access, WebKitWebContext* context,
                           WebKitUserContentManager* scripts, bool automation, std::function<void()> on_destroyed)
    : label_(declaration.label),
      access_(access),
      closable_(declaration.closable),
      zoom_hotkeys_(declaration.zoom_hotkeys),
      window_(GObjectRef<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL))),
      web_view_(GObjectRef<GtkWidget>::retain(
          GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", scripts,
                                  "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr)))),
      show_deadline_ms_(show_deadline_ms()),
      on_destroyed_(std::move(on_destroyed)) {
    GtkWindow* window = gtk_window();
    gtk_window_set_title(window, declaration.title.c_str());
    if (!declaration.title_text_visible) {
        // An empty title bar of our own: the window keeps its frame and its
        // title (for the window list), but no title text or buttons show,
        // and the page draws its own header in the full inner area.
        GtkWidget* empty_title_bar = gtk_event_box_new();
        gtk_widget_set_size_request(empty_title_bar, -1, 0);
        gtk_window_set_titlebar(window, empty_title_bar);
    }
    gtk_window_set_resizable(window, declaration.resizable);
    gtk_window_set_deletable(window, declaration.closable);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NORMAL);
    gtk_widget_set_size_request(web_view_.get(), declaration.width, declaration.height);
    gtk_window_set_default_size(window, declaration.width, declaration.height);
    if (declaration.centred) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window), web_view_.get());

    WebKitSettings* settings = webkit_web_view_get_settings(web_view());
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    if (!graphics_device_present()) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    // The engine would open a dropped link itself, and run a javascript:
    // one in our page with no navigation to refuse: these handlers come
    // before the view's own and keep every drop from it.
    g_signal_connect(web_view_.get(), "drag-motion", G_CALLBACK(on_drag_motion), this);
    g_signal_connect(web_view_.get(), "drag-leave", G_CALLBACK(on_drag_leave), this);
    g_signal_connect(web_view_.get(), "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(web_view_.get(), "drag-data-received", G_CALLBACK(on_drag_data_received), this);

    g_signal_connect(web_view_.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(web_view_.get(), "create", G_CALLBACK(on_create), this);
    g_signal_connect(web_view_.get(), "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(web_view_.get(), "scroll-event", G_CALLBACK(on_ctrl_scroll), this);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);

    // Shown only once the page says its first frame is ready (it calls
    // present()), so the user never sees an empty frame; realizing the window
    // now gives the view its size, so the page is laid out as it will be seen.
    gtk_widget_show_all(web_view_.get());
    gtk_widget_realize(GTK_WIDGET(window));
    focus_when_shown_ = declaration.focused;
    if (declaration.visible) {
        show_deadline_ = MainLoopSource(g_timeout_add(show_deadline_ms_, on_show_deadline, this));
    }
}

gboolean GtkWebWindow::on_show_deadline(gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    window->show_deadline_.ended();
    std::cout << "window shown before its page was ready: no word from the page within " << window->show_deadline_ms_
              << " ms" << std::endl;
    window->show();
    return G_SOURCE_REMOVE;
}

void GtkWebWindow::show() {
    show_deadline_.remove();
    gtk_widget_show(GTK_WIDGET(gtk_window()));
    if (!focus_when_shown_) return;
    gtk_window_present(gtk_window());
    // The keyboard, and with it a screen reader, starts inside the page (which
    // puts its own focus on its main area), never on the view's bare widget.
    gtk_widget_grab_focus(web_view_.get());
}

GtkWebWindow::~GtkWebWindow() {
    show_deadline_.remove();
    g_signal_handlers_disconnect_by_data(web_view_.get(), this);
    g_signal_handlers_disconnect_by_data(window_.get(), this);
    if (alive_) gtk_widget_destroy(window_.get());
}

void GtkWebWindow::load(const std::string& uri) { webkit_web_view_load_uri(web_view(), uri.c_str()); }

gboolean GtkWebWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    window->last_press_ = {event->button, static_cast<int>(event->x_root), static_cast<int>(event->y_root),
                           event->time};
    return FALSE;  // the page gets the press too
}

gboolean GtkWebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    return static_cast<GtkWebWindow*>(self)->closable_ ? FALSE : TRUE;  // TRUE keeps the window
}

void GtkWebWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    window->alive_ = false;
    window->show_deadline_.remove();
    if (window->on_destroyed_) window->on_destroyed_();
}

gboolean GtkWebWindow::on_ctrl_scroll(GtkWidget*, GdkEventScroll* event, gpointer self) {
    const bool zoom_gesture = (event->state & GDK_CONTROL_MASK) != 0;
    return zoom_gesture && !static_cast<GtkWebWindow*>(self)->zoom_hotkeys_ ? TRUE : FALSE;
}

gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer self) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    const auto uri = requested_uri(
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        if (is_page_origin(static_cast<GtkWebWindow*>(self)->access_, uri)) return FALSE;
        report_refusal("navigation", uri);
    } else {
        report_refusal("new window", uri);
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* GtkWebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
    report_refusal("new window", requested_uri(action));
    return nullptr;
}

gboolean GtkWebWindow::on_drag_motion(GtkWidget*, GdkDragContext* drag, gint, gint, guint time, gpointer) {
    gdk_drag_status(drag, GDK_ACTION_COPY, time);  // taken only to be refused by name
    return TRUE;
}

void GtkWebWindow::on_drag_leave(GtkWidget* view, GdkDragContext*, guint, gpointer) {
    g_signal_stop_emission_by_name(view, "drag-leave");
}

gboolean GtkWebWindow::on_drag_drop(GtkWidget* view, GdkDragContext* drag, gint, gint, guint time, gpointer) {
    const GdkAtom target = gtk_drag_dest_find_target(view, drag, readable_drop_targets());
    if (target == GDK_NONE) {
        report_refusal("drop", "(nothing readable)");
        gtk_drag_finish(drag, FALSE, FALSE, time);
    } else {
        gtk_drag_get_data(view, drag, target, time);
    }
    return TRUE;
}

void GtkWebWindow::on_drag_data_received(GtkWidget* view, GdkDragContext* drag, gint, gint, GtkSelectionData* data,
                                         guint, guint time, gpointer) {
    g_signal_stop_emission_by_name(view, "drag-data-received");
    report_refusal("drop", dropped_text(data));
    gtk_drag_finish(drag, FALSE, FALSE, time);
}

void GtkWebWindow::present() {
    if (!alive_) return;
    focus_when_shown_ = true;
    gtk_window_deiconify(gtk_window());
    show();
}

void GtkWebWindow::hide() {
    show_deadline_.remove();
    if (alive_) gtk_widget_hide(GTK_WIDGET(gtk_window()));
}

void GtkWebWindow::destroy() {
    if (alive_) gtk_widget_destroy(window_.get());
}

void GtkWebWindow::toggle_maximize() {
    if (!alive_) return;
    if (gtk_window_is_maximized(gtk_window())) gtk_window_unmaximize(gtk_window());
    else gtk_window_maximize(gtk_window());
}

void GtkWebWindow::start_dragging() {
    if (!alive_ || last_press_.button == 0) return;
    gtk_window_begin_move_drag(gtk_window(), static_cast<int>(last_press_.button), last_press_.x_root,
                               last_press_.y_root, last_press_.time);
}

void GtkWebWindow::evaluate(const std::string& script, std::function<void(std::optional<std::string>)> done) {
    if (!alive_) {
        if (done) done(std::nullopt);
        return;
    }
    webkit_web_view_evaluate_javascript(web_view(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, evaluated, new EvaluateDone(std::move(done)));
}

}  // namespace installer::shell
