// Helpers for telemetry tests. Each test starts a fresh page run: new module
// state (endpoint in use, log buffer, failure-report mark, caches) over the
// same window and local storage, the way a page reload starts a new run.
import type { SystemInfo } from "../../engine/systemInfo";
import { servedReleases } from "./releaseServer";

export type ShellDouble = typeof import("../../../test/shell-double");

export const systemInfoFixture: SystemInfo = {
  hostname: "studio",
  kernel_version: "23.4.0",
  os_version: "14.4.1",
  name: "MacBookPro18,3",
  total_memory: 17179869184,
  used_memory: 8589934592,
  total_swap: 0,
  used_swap: 0,
  cpus: [{ name: "1", frequency: 3228, cpu_usage: 3.5, vendor_id: "Apple", brand: "Apple M1 Pro" }],
  cpu_count: 1,
  disks: [
    {
      kind: "SSD",
      name: "Macintosh HD",
      file_system: "apfs",
      mount_point: "/",
      total_space: 494384795648,
      available_space: 201234567168,
      is_removable: false,
    },
  ],
  networks: [],
};

const consoleOutputs = { log: console.log, error: console.error, info: console.info, warn: console.warn, debug: console.debug };

/** Puts the console back as it was before any run wrapped it. */
export function restoreConsole(): void {
  Object.assign(console, consoleOutputs);
}

/**
 * Gives the shell double of a fresh run the machine's answers. The test file
 * itself imports the run's modules after `vi.resetModules()`: Vitest applies
 * the file's mock of "../shell" only to imports made from the test file.
 */
export function answerLikeTheMachine(shell: ShellDouble): ShellDouble {
  shell.fakeCommand("get_system_info", () => systemInfoFixture);
  shell.fakeCommand("machine_uid", () => "uid-of-this-machine");
  // A machine whose build names no key: the description is taken as read.
  shell.fakeCommand("trust_release", shell.releaseReader(servedReleases));
  return shell;
}

/** Waits until `condition` holds, polling; fails with `what` after `timeoutMs`. */
export async function eventually<T>(what: string, probe: () => T | Promise<T>, condition: (value: T) => boolean, timeoutMs = 20000): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (condition(value)) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}; last seen: ${JSON.stringify(value)}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/** Makes the engine read its release description from `server` only (the page's test-server mode). */
export function useUpdateServer(server: string): void {
  localStorage.setItem("debug_test", "true");
  localStorage.setItem("debug_server_url", server);
}
