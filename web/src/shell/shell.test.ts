import { afterEach, describe, expect, it } from "vitest";
import { Channel, currentWindow, httpRequest, invoke } from "./index";

type Posted = { cmd: string; args: Record<string, unknown> };

/** A primitive like the shell's: answers by command name, records what was posted. */
function installPrimitive(answers: Record<string, { ok: unknown } | { err: unknown }>): {
  posted: Posted[];
  emit: (event: string, payload?: unknown) => void;
  deliveries: Map<number, (sequence: number, message: unknown) => void>;
} {
  const posted: Posted[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const deliveries = new Map<number, (sequence: number, message: unknown) => void>();
  window.__ipc = {
    post: async (message: string) => {
      const parsed = JSON.parse(message) as Posted;
      posted.push(parsed);
      return JSON.stringify(answers[parsed.cmd] ?? { err: `command ${parsed.cmd} not found` });
    },
    channels: deliveries,
    listeners,
  };
  const emit = (event: string, payload?: unknown) => listeners.get(event)?.forEach((listener) => listener(payload));
  return { posted, emit, deliveries };
}

afterEach(() => {
  delete window.__ipc;
});

describe("invoke", () => {
  it("resolves with the bare value and rejects with the bare error text", async () => {
    const { posted } = installPrimitive({ get_system_proxy: { ok: "http://proxy:3128" }, fs_mkdir: { err: "No space left on device (os error 28)" } });
    await expect(invoke("get_system_proxy")).resolves.toBe("http://proxy:3128");
    await expect(invoke("fs_mkdir", { path: "/x" })).rejects.toBe("No space left on device (os error 28)");
    expect(posted).toEqual([
      { cmd: "get_system_proxy", args: {} },
      { cmd: "fs_mkdir", args: { path: "/x" } },
    ]);
  });

  it("turns a failed HTTP request into an Error carrying the text", async () => {
    installPrimitive({ "plugin:http|fetch": { err: "error sending request for url (https://127.0.0.1:1/x)" } });
    const failure = await httpRequest("https://127.0.0.1:1/x").catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe("error sending request for url (https://127.0.0.1:1/x)");
  });
});

describe("Channel", () => {
  it("hands messages out in the order the native side numbered them", () => {
    const seen: number[] = [];
    const { deliveries } = installPrimitive({});
    const channel = new Channel<number>((message) => seen.push(message));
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
    const { posted, emit } = installPrimitive({ "plugin:window|destroy": { ok: null } });
    const order: string[] = [];
    let cancel = true;
    const removeFirst = currentWindow.onCloseRequested(() => {
      order.push("first");
    });
    const removeSecond = currentWindow.onCloseRequested(async (event) => {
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
