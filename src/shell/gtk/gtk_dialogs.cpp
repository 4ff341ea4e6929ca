#include <gtk/gtk.h>

#include <memory>

#include "shell/dialogs.hpp"

namespace installer::shell {
namespace {

// Destroys a dialog window when the scope ends.
struct DialogCloser {
    void operator()(GtkWidget* dialog) const { gtk_widget_destroy(dialog); }
};
using DialogHandle = std::unique_ptr<GtkWidget, DialogCloser>;

GtkMessageType message_type(MessageLevel level) {
    switch (level) {
        case MessageLevel::Warning: return GTK_MESSAGE_WARNING;
        case MessageLevel::Error: return GTK_MESSAGE_ERROR;
        case MessageLevel::Info: break;
    }
    return GTK_MESSAGE_INFO;
}

std::optional<std::string> run_message_dialog(GtkWindow* parent, const MessageDialogSpec& spec) {
    const bool titled = !spec.title.empty();
    DialogHandle dialog(gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, message_type(spec.level), GTK_BUTTONS_NONE,
                                               "%s", titled ? spec.title.c_str() : spec.message.c_str()));
    if (titled) {
        gtk_window_set_title(GTK_WINDOW(dialog.get()), spec.title.c_str());
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog.get()), "%s", spec.message.c_str());
    }
    for (size_t index = 0; index < spec.buttons.size(); ++index) {
        gtk_dialog_add_button(GTK_DIALOG(dialog.get()), spec.buttons[index].c_str(), static_cast<int>(index));
    }
    gtk_window_set_position(GTK_WINDOW(dialog.get()), GTK_WIN_POS_CENTER);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog.get()));
    if (response < 0 || static_cast<size_t>(response) >= spec.buttons.size()) return std::nullopt;
    return spec.buttons[static_cast<size_t>(response)];
}

}  // namespace

std::optional<std::string> show_native_alert(const MessageDialogSpec& spec) {
    if (!gtk_init_check(nullptr, nullptr)) return std::nullopt;
    return run_message_dialog(nullptr, spec);
}

}  // namespace installer::shell
