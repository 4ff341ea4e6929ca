#pragma once

// The native alert start-up shows before any window exists. It blocks (the
// event loop keeps running inside) until the user answers.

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

// Initialises the toolkit when needed. The label of the chosen button;
// nullopt when no display is available or the alert was dismissed.
std::optional<std::string> show_native_alert(const MessageDialogSpec& spec);

}  // namespace installer::shell
