import { describe, expect, it } from "vitest";
import { createShell, FAILURE_KINDS, NativeFailure, type Shell } from "./index";

type Posted = { cmd: string; args: Record<string, unknown> };

/** A shell over a primitive like the window's: answers by command name, records what was posted. */
function shellOver(answers: Record<string, { ok: unknown } | { err: unknown }>): {
  shell: Shell;
  posted: Posted[];
  emit: (event: string, payload?: unknown) => void;
  deliveries: Map<number, (sequence: number, message: unknown) => void>;
} {
  const posted: Posted[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const deliveries = new Map<number, (sequence: number, message: unknown) => void>();
  const shell = createShell({
    post: async (message: string) => {
      const parsed = JSON.parse(message) as Posted;
      posted.push(parsed);
      return JSON.stringify(answers[parsed.cmd] ?? { err: { kind: "plain", text: `command ${parsed.cmd} not found` } });
    },
    channels: deliveries,
    listeners,
  });
  const emit = (event: string, payload?: unknown) => listeners.get(event)?.forEach((listener) => listener(payload));
  return { shell, posted, emit, deliveries };
}

describe("invoke", () => {
  it("resolves with the bare value", async () => {
    const { shell, posted } = shellOver({ get_system_proxy: { ok: "http://proxy:3128" } });
    await expect(shell.invoke("get_system_proxy")).resolves.toBe("http://proxy:3128");
    expect(posted).toEqual([{ cmd: "get_system_proxy", args: {} }]);
  });

  // What the page branches on is the kind; the words stay as the native side wrote them.
  const noRoom = "No space left on device (os error 28)";
  const cases: [string, unknown, string, string][] = [
    ...FAILURE_KINDS.map((kind): [string, unknown, string, string] => [
      `a ${kind} failure`,
      { kind, text: noRoom },
      kind,
      noRoom,
    ]),
    ["a kind this page does not know", { kind: "quota", text: noRoom }, "plain", noRoom],
    ["no kind", { text: noRoom }, "plain", noRoom],
    ["a bare text", noRoom, "plain", noRoom],
  ];
  it.each(cases)("rejects %s with a NativeFailure of its kind and words", async (_case, err, kind, text) => {
    const { shell } = shellOver({ fs_mkdir: { err } });
    const failure = await shell.invoke("fs_mkdir", { path: "/x" }).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(NativeFailure);
    expect(failure).toMatchObject({ kind, message: text });
    expect(String(failure)).toBe(text);
  });

  it("rejects a request the HTTP client could not send as notSent", async () => {
    const text = "error sending request for url (https://127.0.0.1:1/x)";
    const { shell } = shellOver({ "plugin:http|fetch": { err: { kind: "notSent", text } } });
    await expect(shell.httpRequest("https://127.0.0.1:1/x")).rejects.toMatchObject({ kind: "notSent", message: text });
  });
});

describe("Channel", () => {
  it("hands messages out in the order the native side numbered them", () => {
    const seen: number[] = [];
    const { shell, deliveries } = shellOver({});
    const channel = shell.channel<number>((message) => seen.push(message));
    const deliver = deliveries.get(channel.id)!;
    deliver(1, 11);
    deliver(0, 10);
    deliver(3, 13);
    deliver(2, 12);
    expect(seen).toEqual([10, 11, 12, 13]);
    expect(JSON.stringify({ onProgress: channel })).toBe(`{"onProgress":{"__channel__":${channel.id}}}`);
  });
});

describe("close requests", () => {
  it("run the handlers in order; the window is destroyed only when none cancels", async () => {
    const { shell, posted, emit } = shellOver({ "plugin:window|destroy": { ok: null } });
    const order: string[] = [];
    let cancel = true;
    const removeFirst = shell.window.onCloseRequested(() => {
      order.push("first");
    });
    const removeSecond = shell.window.onCloseRequested(async (event) => {
      await Promise.resolve();
      order.push("second");
      if (cancel) event.preventDefault();
    });
    const settle = () => new Promise((done) => setTimeout(done, 0));

    emit("close-requested");
    await settle();
    expect(order).toEqual(["first", "second"]);
    expect(posted.map((p) => p.cmd)).not.toContain("plugin:window|destroy");

    cancel = false;
    emit("close-requested");
    await settle();
    expect(posted.map((p) => p.cmd)).toContain("plugin:window|destroy");
    removeFirst();
    removeSecond();
  });
});

describe("a page outside the installer window", () => {
  it("has no shell to call: every call rejects, and it says so", async () => {
    const shell = createShell(undefined);
    expect(shell.inShell).toBe(false);
    await expect(shell.invoke("plugin:app|version")).rejects.toThrow("not running inside the installer shell");
  });
});
