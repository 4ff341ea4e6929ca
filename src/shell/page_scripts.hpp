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

// The name of the script-message handler the bridge primitive posts to.
inline constexpr std::string_view BRIDGE_HANDLER_NAME = "ipc";

// Defines the private `window.__ipc` primitive: posting invoke messages,
// channel delivery, page events and drag regions.
std::string_view bridge_primitive_script();

}  // namespace installer::shell
