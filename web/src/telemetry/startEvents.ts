import type { UsageEventSender } from "./events";

/** Written by every installer version under this name, so it stays this name. */
const FIRST_OPEN_KEY = "first_open_uninstaller";

/** The events of a completed engine start; the first run on a machine adds one more. */
export function sendStartEvents(sendParse: UsageEventSender): void {
  sendParse("OpenInstallationPackage");
  if (localStorage.getItem(FIRST_OPEN_KEY) === "yes") return;
  // Marked before sending: a lost event is not worth a second "first open".
  localStorage.setItem(FIRST_OPEN_KEY, "yes");
  sendParse("FirstOpenInstallationPackage");
}
