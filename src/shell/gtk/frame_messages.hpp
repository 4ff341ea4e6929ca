#pragma once

// What the web process and the shell tell each other about a page's invoke
// message. The web engine's own script-message handlers do not say which
// frame posted, so the bridge's entry point lives in the web process, where
// the frame is known.

namespace installer::shell {

// Web process to shell: (text, posted by the main frame, the frame's document
// address, how many frames the page holds besides the main one) as "(sbsu)";
// the reply carries the envelope as "s".
inline constexpr const char* FRAME_INVOKE_MESSAGE = "invoke";
inline constexpr const char* FRAME_INVOKE_PARAMETERS = "(sbsu)";

// Web process to shell, once per web process: the bridge's entry point is in
// place. A shell that never hears it has a page no call can leave.
inline constexpr const char* FRAME_BRIDGE_READY_MESSAGE = "frame-bridge-ready";

// Where the web-process side is installed, from the executable's folder.
inline constexpr const char* WEB_PROCESS_EXTENSION_FOLDER = "../Frameworks/web-process";

}  // namespace installer::shell
