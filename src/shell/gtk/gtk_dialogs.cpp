#include "shell/gtk/gtk_dialogs.hpp"

#include <memory>

#include "shell/gobject_ref.hpp"

namespace installer::shell {
namespace {

// Destroys a dialog window when the scope ends.
struct DialogCloser {
    void operator()(GtkWidget* dialog) const { gtk_widget_destroy(dialog); }
};
using DialogHandle = std::unique_ptr<GtkWidget, DialogCloser>;

struct FileListDeleter {
    void operator()(GSList* list) const { g_slist_free_full(list, g_free); }
};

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

std::optional<std::string> GtkDialogs::message(const MessageDialogSpec& spec) {
    return run_message_dialog(parent_(), spec);
}

std::vector<std::string> GtkDialogs::choose_files(const FileDialogSpec& spec) {
    const GtkFileChooserAction action = spec.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : spec.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                         : GTK_FILE_CHOOSER_ACTION_OPEN;
    DialogHandle dialog(gtk_file_chooser_dialog_new(spec.title.c_str(), parent_(), action, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, spec.save ? "_Save" : "_Open",
                                                    GTK_RESPONSE_ACCEPT, nullptr));
    auto* chooser = GTK_FILE_CHOOSER(dialog.get());
    gtk_file_chooser_set_select_multiple(chooser, spec.multiple && !spec.save);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (spec.default_path) {
        if (g_file_test(spec.default_path->c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(chooser, spec.default_path->c_str());
        } else if (spec.save) {
            GCharPtr name(g_path_get_basename(spec.default_path->c_str()));
            GCharPtr folder(g_path_get_dirname(spec.default_path->c_str()));
            gtk_file_chooser_set_current_folder(chooser, folder.get());
            gtk_file_chooser_set_current_name(chooser, name.get());
        } else {
            gtk_file_chooser_set_filename(chooser, spec.default_path->c_str());
        }
    }
    std::vector<std::string> chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog.get())) != GTK_RESPONSE_ACCEPT) return chosen;
    std::unique_ptr<GSList, FileListDeleter> files(gtk_file_chooser_get_filenames(chooser));
    for (GSList* item = files.get(); item != nullptr; item = item->next) {
        chosen.emplace_back(static_cast<const char*>(item->data));
    }
    return chosen;
}

void GtkClipboardWriter::write_text(const std::string& text) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<int>(text.size()));
    gtk_clipboard_store(clipboard);  // keeps the text after we exit, where a manager runs
}

std::optional<std::string> show_native_alert(const MessageDialogSpec& spec) {
    if (!gtk_init_check(nullptr, nullptr)) return std::nullopt;
    return run_message_dialog(nullptr, spec);
}

}  // namespace installer::shell
