// The double answers what the page declared, as the page declared it, and
// nothing else: a page test that passes over it cannot lean on a command or an
// argument the real shell would refuse.
import { describe, expect, it, vi } from "vitest";
import { NATIVE_CALL_NAMES, type NativeCall, type NativeCommands } from "../commands";
import { createShellDouble, DECLARED_ARGUMENTS, defaultAnswers } from "./shellDouble";

// One call of each command with every argument it takes; the compiler holds it to the declarations.
const EVERY_CALL: { [K in NativeCall]: NativeCommands[K]["args"] } = {
  get_system_info: {},
  machine_uid: {},
  get_system_proxy: {},
  trust_release: { description: "version: 1.0.0\n", signature: "sig", url: "https://update.example/latest-mac.yml" },
  fs_mkdir: { path: "/c/dir", recursive: true },
  fs_remove: { dir: "/c/dir" },
  download: {
    url: "https://cdn.example/a.zip",
    filePath: "/c/a.zip",
    onProgress: { toJSON: () => ({ __channel__: 1 }) },
    headers: {},
    body: "",
    noProxy: true,
    resume: "d==",
  },
  verify_file: { filepath: "/c/a.zip", sha512: "d==" },
  install_mac: { zipPath: "/c/a.zip" },
  mac_open_app: { path: "/Applications/A.app", lang: "en" },
  "plugin:http|fetch": { url: "https://update.example/x", method: "GET", headers: {}, body: null, proxy: null },
  "plugin:opener|open_url": { url: "https://example.com" },
  "plugin:path|resolve_directory": { directory: "cache" },
  "plugin:path|join": { paths: ["/a", "b"] },
  "plugin:app|version": {},
  "plugin:window|close": {},
  "plugin:window|hide": {},
  "plugin:window|show": {},
  "plugin:window|destroy": {},
  "plugin:window|start_dragging": {},
  "plugin:window|toggle_maximize": {},
};

const REFUSED = /not allowed|invalid args/;

describe("the shell double", () => {
  it("has an answer and an argument list for every declared command, and for no other", () => {
    expect(Object.keys(defaultAnswers()).sort()).toEqual(NATIVE_CALL_NAMES);
    expect(Object.keys(DECLARED_ARGUMENTS).sort()).toEqual(NATIVE_CALL_NAMES);
  });

  it.each(NATIVE_CALL_NAMES)("answers %s called with every declared argument", async (cmd) => {
    const { shell } = createShellDouble();
    const answer = await shell.invoke(cmd, EVERY_CALL[cmd] as never).catch((error: unknown) => error);
    expect(String(answer)).not.toMatch(REFUSED);
  });

  it.each<[string, string, Record<string, unknown>, RegExp]>([
    ["a command the page does not declare", "plugin:app|name", {}, /plugin:app\|name not allowed/],
    ["a required argument left out", "verify_file", { filepath: "/c/a.zip" }, /missing sha512/],
    ["an argument the command does not take", "fs_remove", { dir: "/c", recursive: true }, /undeclared recursive/],
    ["an argument to a command that takes none", "plugin:window|close", { force: true }, /undeclared force/],
  ])("refuses %s", async (_case, cmd, args, refusal) => {
    const { shell } = createShellDouble();
    const closeRequested = vi.fn();
    shell.window.onCloseRequested(closeRequested);
    await expect(shell.invoke(cmd as NativeCall, args as never)).rejects.toThrow(refusal);
    expect(closeRequested).not.toHaveBeenCalled();
  });

  it("takes a call without its optional arguments", async () => {
    const { shell } = createShellDouble();
    await expect(shell.invoke("fs_mkdir", { path: "/c/dir" })).resolves.toBeNull();
  });

  it("raises a close request on close, which the page's handlers may cancel", async () => {
    const double = createShellDouble();
    let cancel = true;
    double.shell.window.onCloseRequested((event) => {
      if (cancel) event.preventDefault();
    });
    await double.shell.window.close();
    cancel = false;
    await double.shell.window.close();
    await expect.poll(() => double.windowLog()).toEqual(["close", "close", "destroy"]);
  });
});
