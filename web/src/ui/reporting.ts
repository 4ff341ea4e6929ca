// The pages' two calls into the failure-report side: the report after a failed
// installation (sent once per run, started without waiting), and the machine
// user id of the test-server panel (never fails; a fallback when unknown).
export {
  sendInstallerFailLog as startFailureReport,
  getMachineUid as loadMachineUid,
  UNKNOWN_MACHINE_UID,
} from "../telemetry";
