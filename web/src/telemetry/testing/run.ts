// Helpers for telemetry tests. Each test starts a fresh page run: a telemetry
// object of its own (endpoint in use, log buffer, failure-report mark, caches)
// and a fresh shell over the same window and local storage, the way a page
// reload starts a new run.
import * as shellDouble from "../../../test/shell-double";
import type { SystemInfo } from "../../engine/systemInfo";
import type { Shell } from "../../shell";
import { DOUBLE_SYSTEM_INFO } from "../../shell/testing/shellDouble";
import { servedReleases } from "./releaseServer";

/** The double's Mac with a processor of its own and a disk holding a telling number of bytes. */
export const systemInfoFixture: SystemInfo = {
  ...DOUBLE_SYSTEM_INFO,
  os_version: "14.4.1",
  name: "MacBookPro18,3",
  cpus: [{ name: "1", frequency: 3228, cpu_usage: 3.5, vendor_id: "Apple", brand: "Apple M1 Pro" }],
  cpu_count: 1,
  disks: DOUBLE_SYSTEM_INFO.disks.map((disk) => ({ ...disk, available_space: 201234567168 })),
};

const consoleOutputs = {
  log: console.log,
  error: console.error,
  info: console.info,
  warn: console.warn,
  debug: console.debug,
};

/** Puts the console back as it was before any run wrapped it. */
export function restoreConsole(): void {
  Object.assign(console, consoleOutputs);
}

/**
 * The shell of a fresh run, over the shell double given the machine's answers;
 * `fakeCommand` changes one of them for this run.
 */
export function answerLikeTheMachine(): { pageShell: Shell; fakeCommand: typeof shellDouble.fakeCommand } {
  shellDouble.resetShellDouble();
  shellDouble.fakeCommand("get_system_info", () => systemInfoFixture);
  shellDouble.fakeCommand("machine_uid", () => "uid-of-this-machine");
  // A machine whose build names no key: the description is taken as read.
  shellDouble.fakeCommand("trust_release", shellDouble.releaseReader(servedReleases));
  return { pageShell: shellDouble.freshShell(), fakeCommand: shellDouble.fakeCommand };
}

/** Waits until `condition` holds, polling; fails with `what` after `timeoutMs`. */
export async function eventually<T>(
  what: string,
  probe: () => T | Promise<T>,
  condition: (value: T) => boolean,
  timeoutMs = 20000,
): Promise<T> {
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
