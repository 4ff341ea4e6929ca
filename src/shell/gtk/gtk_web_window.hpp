/*
 * Declares a window object that GTK and WebKit call back through plain C functions. The static
 * members have the shapes of signal handlers and a timer. Those that take self get the object's
 * address through that untyped pointer, and those whose last parameter is unnamed can use no
 * instance state. The handlers and the public methods share the fields below, chiefly the two
 * widget references.
 */
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "shell/application.hpp"
#include "shell/gobject_ref.hpp"
#include "shell/web_window.hpp"

namespace installer::shell {

// A GTK window holding one WebKit web view, set up from the declaration. The
// view shows only the pages of the access rules' origin: every navigation
// elsewhere is refused, nothing dropped on it is taken, and no new window opens.
class GtkWebWindow final : public WebWindow {
public:
    GtkWebWindow(const WindowDeclaration& declaration, const WindowAccess& access, WebKitWebContext* context,
                 WebKitUserContentManager* scripts, bool automation, std::function<void()> on_destroyed);
    ~GtkWebWindow() override;
    // The handlers know the object by its address, so a copy would have no callbacks of its own.
    GtkWebWindow(const GtkWebWindow&) = delete;
    GtkWebWindow& operator=(const GtkWebWindow&) = delete;

    void load(const std::string& uri);
    // The pointer is borrowed: web_view_ keeps the reference, so callers must not unref it.
    WebKitWebView* web_view() const { return WEBKIT_WEB_VIEW(web_view_.get()); }
    GtkWindow* gtk_window() const { return GTK_WINDOW(window_.get()); }
    bool alive() const { return alive_; }

    std::string label() const override { return label_; }
    void present() override;
    void hide() override;
    void destroy() override;
    void toggle_maximize() override;
    void start_dragging() override;
    void evaluate(const std::string& script, std::function<void(std::optional<std::string>)> done) override;

private:
    // Holds the four values that gtk_window_begin_move_drag takes besides the window: button, root
    // coordinates and event time.
    struct Press {
        guint button = 0;
        int x_root = 0, y_root = 0;
        guint32 time = GDK_CURRENT_TIME;
    };

    void show();
    static gboolean on_show_deadline(gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
    // For GTK's delete-event, returning TRUE keeps the window and FALSE lets GTK destroy it.
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_ctrl_scroll(GtkWidget*, GdkEventScroll* event, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer);
    static gboolean on_drag_motion(GtkWidget*, GdkDragContext* drag, gint, gint, guint time, gpointer);
    static void on_drag_leave(GtkWidget* view, GdkDragContext*, guint, gpointer);
    static gboolean on_drag_drop(GtkWidget* view, GdkDragContext* drag, gint, gint, guint time, gpointer);
    static void on_drag_data_received(GtkWidget* view, GdkDragContext* drag, gint, gint, GtkSelectionData* data, guint,
                                      guint time, gpointer);

    std::string label_;
    // A reference, not a copy: the caller's access rules must outlive this window.
    const WindowAccess& access_;
    bool closable_;
    bool zoom_hotkeys_;
    GObjectRef<GtkWidget> window_;
    GObjectRef<GtkWidget> web_view_;
    Press last_press_;
    bool alive_ = true;
    bool focus_when_shown_ = true;
    guint show_deadline_ms_;
    // Members are destroyed in reverse order, so this goes before the widget references above.
    MainLoopSource show_deadline_;
    std::function<void()> on_destroyed_;
};

}  // namespace installer::shell
