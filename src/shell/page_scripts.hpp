#pragma once

// The scripts the shell runs in every page before the page's own.

#include <string_view>

namespace installer::shell {

// Fixes the page's platform switch to the macOS branch. The text is part of
// the page contract and must stay exactly as it is, whitespace included.
inline constexpr std::string_view STARTUP_SCRIPT =
    "\n"
    "                window.os = \"mac\";\n"
    "                window.byOs = function byOs(win, mac) {\n"
    "                    return mac;\n"
    "                }\n"
    "            ";

// The function the web process gives every frame's window: posts one invoke
// message to the shell, tagged with the frame that sent it, and resolves with
// the envelope. Only the main frame showing the stored pages is answered.
inline constexpr std::string_view BRIDGE_POST_FUNCTION = "__ipcSend";

// Defines the private `window.__ipc` primitive: posting invoke messages,
// channel delivery, page events and drag regions.
std::string_view bridge_primitive_script();

}  // namespace installer::shell
