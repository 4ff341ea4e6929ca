// The shell double in a browser page, for the runs of the built pages in
// Chromium (screenshots, accessibility): the start-up globals the window
// sets, and `window.__ipc` answered by the double. `window.__scenario` (set
// before this runs) decides how the installation goes. Bundled for the
// browser by scripts/page-harness.mjs.
import type { NativeHttpResponse } from "../commands";
import { NativeFailure } from "../failure";
import { createShellDouble, DOUBLE_SYSTEM_INFO } from "./shellDouble";

interface Scenario {
  /** Bytes free on the disk. */
  freeSpace?: number;
  /** "hang": the release description never arrives. */
  info?: "hang";
  /** "progress": one progress message, then the transfer never ends; "fail": the server refuses it. */
  download?: "progress" | "fail";
}

declare global {
  interface Window {
    __scenario?: Scenario;
    __emitShellEvent?: (event: string, payload?: unknown) => void;
  }
}

const scenario = window.__scenario ?? {};
const never = new Promise<never>(() => {});
const release = { version: "2.4.1", path: "Marlow-Sonara-2.4.1.zip", sha512: "c2FtcGxlIGRpZ2VzdA==" };
const description = `version: ${release.version}\npath: ${release.path}\nsha512: ${release.sha512}\n`;

const double = createShellDouble({
  "plugin:http|fetch": ({ url }): NativeHttpResponse | Promise<never> => {
    if (url.endsWith("latest-mac.yml")) {
      if (scenario.info === "hang") return never;
      return { status: 200, statusText: "OK", url, headers: {}, body: description };
    }
    return { status: 200, statusText: "OK", url, headers: { date: new Date().toUTCString() }, body: "" };
  },
  // The fields of `description`, as the native side reads them.
  trust_release: () => release,
  get_system_info: () => ({
    ...DOUBLE_SYSTEM_INFO,
    disks: DOUBLE_SYSTEM_INFO.disks.map((disk) => ({
      ...disk,
      available_space: scenario.freeSpace ?? disk.available_space,
    })),
  }),
  download: ({ onProgress }, shell) => {
    if (scenario.download === "progress") {
      shell.deliver(onProgress.__channel__, {
        progress: 1536,
        progressTotal: 26214400,
        total: 52428800,
        transferSpeed: 1536,
      });
      return never;
    }
    if (scenario.download === "fail") throw new NativeFailure("status", "request failed with status code 503: busy");
    return null;
  },
});

window.os = "mac";
window.byOs = (_win, mac) => mac;
window.__ipc = double.ipc;
window.__emitShellEvent = double.emit;
