#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "shell/dialogs.hpp"

namespace installer::shell {

// GTK message and file-chooser dialogs, modal over the window when it exists.
class GtkDialogs final : public Dialogs {
public:
    explicit GtkDialogs(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}
    std::optional<std::string> message(const MessageDialogSpec& spec) override;
    std::vector<std::string> choose_files(const FileDialogSpec& spec) override;

private:
    std::function<GtkWindow*()> parent_;
};

class GtkClipboardWriter final : public Clipboard {
public:
    void write_text(const std::string& text) override;
};

}  // namespace installer::shell
