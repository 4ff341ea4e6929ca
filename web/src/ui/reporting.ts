// The pages' two calls into the failure-report side: the report after a failed
// installation, and the machine user id of the test-server panel.
// Until that side is in place, no report is sent and the id is the fallback.
export const UNKNOWN_MACHINE_UID = "0000-0000-0000-0000";

/** Starts the failure report (log and system snapshot) without waiting for it. */
export function startFailureReport(): void {}

/** The machine user id; never fails. */
export async function loadMachineUid(): Promise<string> {
  return UNKNOWN_MACHINE_UID;
}
