#pragma once

// Native dialogs, as the shell's plug-ins and start-up use them. They block
// (the event loop keeps running inside) until the user answers.

#include <optional>
#include <string>
#include <vector>

namespace installer::shell {

enum class MessageLevel { Info, Warning, Error };

struct MessageDialogSpec {
    MessageLevel level = MessageLevel::Info;
    std::string title;
    std::string message;
    std::vector<std::string> buttons;  // labels, in the order shown
};

struct FileDialogSpec {
    std::string title;
    bool save = false;
    bool directory = false;
    bool multiple = false;
    std::optional<std::string> default_path;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The label of the chosen button, or nullopt when the dialog was dismissed.
    virtual std::optional<std::string> message(const MessageDialogSpec& spec) = 0;
    // The chosen paths; empty when cancelled.
    virtual std::vector<std::string> choose_files(const FileDialogSpec& spec) = 0;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void write_text(const std::string& text) = 0;
};

// The alert start-up shows before any window exists (initialises the
// toolkit when needed). Nullopt when no display is available or the alert
// gave no label back.
std::optional<std::string> show_native_alert(const MessageDialogSpec& spec);

}  // namespace installer::shell
