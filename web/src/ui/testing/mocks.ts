// Recorded stand-ins for the telemetry and disk-space modules, shared by the
// page tests' module mocks and their assertions.
import { vi } from "vitest";
import type { EventFields } from "../../telemetry/events";

export const sendParse = vi.fn<(event: string, fields?: EventFields) => void>();
export const sendInstallerFailLog = vi.fn<() => void>();

export const telemetryModule = { sendParse };

export const reportingModule = {
  startFailureReport: sendInstallerFailLog,
  loadMachineUid: async () => "5A1C-22F0-9B7E-4D10",
  UNKNOWN_MACHINE_UID: "0000-0000-0000-0000",
};

export const assertDiskSize = vi.fn<(folder: string) => Promise<boolean>>(async () => true);
export const systemInfoModule = { assertDiskSize, MIN_INSTALL_SPACE: 524288000 };

/** The names of the usage events sent so far, in order. */
export function sentEvents(): string[] {
  return sendParse.mock.calls.map(([event]) => event);
}
