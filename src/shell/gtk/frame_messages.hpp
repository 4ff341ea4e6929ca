#pragma once

// What the web process and the shell tell each other about a page's invoke
// message. The web engine's own script-message handlers do not say which
// frame posted, so the bridge's entry point lives in the web process, where
// the frame is known.

namespace installer::shell {

// Web process to shell: (text, posted by the main frame, the frame's document
// address) as "(sbs)"; the reply carries the envelope as "s".
inline constexpr const char* FRAME_INVOKE_MESSAGE = "invoke";

// Where the web-process side is installed, from the executable's folder.
inline constexpr const char* WEB_PROCESS_EXTENSION_FOLDER = "../Frameworks/web-process";

}  // namespace installer::shell
