import { beforeEach, describe, expect, it, vi } from "vitest";
import { commandCalls, doubleShell, fakeCommand, resetShellDouble } from "../../test/shell-double";
import { assertDiskSize, loadSystemInfo, type Disk, type SystemInfo } from "./systemInfo";

function disk(mount_point: string, available_space: number): Disk {
  return {
    kind: "SSD",
    name: "disk",
    file_system: "apfs",
    mount_point,
    total_space: 1e12,
    available_space,
    is_removable: false,
  };
}

function snapshot(disks: Disk[]): SystemInfo {
  return {
    hostname: "host",
    kernel_version: "23.0",
    os_version: "14.1",
    name: "MacBookPro18,3",
    total_memory: 1,
    used_memory: 1,
    total_swap: 0,
    used_swap: 0,
    cpus: [],
    cpu_count: 0,
    disks,
    networks: [],
  };
}

const MB500 = 524288000;

beforeEach(resetShellDouble);

describe("assertDiskSize", () => {
  it.each([
    ["first match wins over the longest", [disk("/", 1), disk("/Volumes/Data", 1e12)], "/Volumes/Data/Apps", false],
    ["the root volume decides for /Applications", [disk("/", MB500), disk("/Applications", 0)], "/Applications", true],
    ["mount points compare without case", [disk("/Volumes/DATA", MB500)], "/volumes/data/x", true],
    ["folders compare without case", [disk("/volumes/data", MB500)], "/Volumes/Data/x", true],
    ["exactly 500 MB passes", [disk("/", MB500)], "/Applications", true],
    ["one byte less fails", [disk("/", MB500 - 1)], "/Applications", false],
    ["no matching disk fails", [disk("/Volumes/Other", 1e12)], "/Applications", false],
  ])("%s", async (_case, disks, folder, expected) => {
    fakeCommand("get_system_info", () => snapshot(disks));
    expect(await assertDiskSize(doubleShell, folder)).toBe(expected);
  });

  it("takes the minimum it is given", async () => {
    fakeCommand("get_system_info", () => snapshot([disk("/", 2000)]));
    expect([
      await assertDiskSize(doubleShell, "/Applications", 2000),
      await assertDiskSize(doubleShell, "/Applications", 2001),
    ]).toEqual([true, false]);
  });

  it("answers false and logs when the snapshot fails", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    fakeCommand("get_system_info", () => Promise.reject("path contains invalid UTF-8 characters"));
    expect(await assertDiskSize(doubleShell, "/Applications")).toBe(false);
    expect(warn).toHaveBeenCalledWith(
      "assertDiskSize",
      expect.objectContaining({ message: "path contains invalid UTF-8 characters" }),
    );
    warn.mockRestore();
  });
});

describe("loadSystemInfo", () => {
  it("reuses its snapshot until asked for a fresh one, and keeps no failure", async () => {
    fakeCommand("get_system_info", () => Promise.reject("broken"));
    await expect(loadSystemInfo(doubleShell)).rejects.toMatchObject({ kind: "plain", message: "broken" });
    fakeCommand("get_system_info", () => snapshot([disk("/", 1)]));
    const first = await loadSystemInfo(doubleShell);
    expect(await loadSystemInfo(doubleShell)).toBe(first);
    fakeCommand("get_system_info", () => snapshot([disk("/", 2)]));
    const fresh = await loadSystemInfo(doubleShell, true);
    expect(fresh.disks[0].available_space).toBe(2);
    expect(await loadSystemInfo(doubleShell)).toBe(fresh);
    expect(commandCalls.filter((call) => call.cmd === "get_system_info")).toHaveLength(3);
  });
});
