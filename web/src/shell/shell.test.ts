import { describe, expect, it } from "vitest";
import { Channel } from "./index";

describe("Channel", () => {
  it("hands messages out in the order the native side numbered them", () => {
    const seen: number[] = [];
    const deliveries = new Map<number, (sequence: number, message: unknown) => void>();
    window.__ipc = { post: async () => "{}", channels: deliveries, listeners: new Map() };
    const channel = new Channel<number>((message) => seen.push(message));
    const deliver = deliveries.get(channel.id)!;
    deliver(1, 11);
    deliver(0, 10);
    deliver(3, 13);
    deliver(2, 12);
    expect(seen).toEqual([10, 11, 12, 13]);
    expect(JSON.stringify({ onProgress: channel })).toBe(`{"onProgress":{"__channel__":${channel.id}}}`);
    delete window.__ipc;
  });
});
