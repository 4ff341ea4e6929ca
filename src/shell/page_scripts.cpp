/*
 * Supplies the script that gives a page its window.__ipc object. Messages go out through post,
 * while deliver hands numbered messages to the function registered for a channel id, and emit
 * calls an event's listeners. Window dragging uses the same post.
 */
#include "shell/page_scripts.hpp"

namespace installer::shell {

// The script reads window.__ipcSend once, when it runs, so that function must already be defined.
// A second run returns at once and keeps the registered channels and listeners. emit loops over a
// copy, so a listener may remove itself meanwhile.
std::string_view bridge_primitive_script() {
    static constexpr std::string_view script = R"JS((() => {
  if (window.__ipc) return;
  const send = window.__ipcSend;
  const post = (message) => send(message);
  const channels = new Map();
  const listeners = new Map();
  const ipc = {
    post,
    channels,
    listeners,
    // [[channel id, sequence number, message], ...] in the order sent.
    deliver(batch) {
      for (const [id, sequence, message] of batch) {
        const receive = channels.get(id);
        if (receive) receive(sequence, message);
      }
    },
    // True when the event had listeners.
    emit(event, payload) {
      const registered = listeners.get(event);
      if (!registered || registered.size === 0) return false;
      for (const listener of [...registered]) {
        try {
          listener(payload);
        } catch (error) {
          console.error(error);
        }
      }
      return true;
    },
  };
  Object.defineProperty(window, "__ipc", { value: ipc, writable: false, configurable: false });

  // A left press on an element that itself carries the marker moves the
  // window; a double press toggles maximize.
  window.addEventListener("mousedown", (event) => {
    const target = event.target;
    if (event.button !== 0 || !(target instanceof Element) || !target.hasAttribute("data-drag-region")) return;
    event.preventDefault();
    const cmd = event.detail === 2 ? "plugin:window|toggle_maximize" : "plugin:window|start_dragging";
    post(JSON.stringify({ cmd, args: {} })).catch(() => {});
  }, true);
})();
)JS";
    return script;
}

}  // namespace installer::shell
