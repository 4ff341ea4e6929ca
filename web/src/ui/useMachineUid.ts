import { useEffect, useState } from "react";
import { UNKNOWN_MACHINE_UID } from "../telemetry/machineUid";
import { usePageServices } from "./pageServices";

/** The machine user id for display: the fallback until it is known, or when it cannot be had. */
export function useMachineUid(): string {
  const { loadMachineUid } = usePageServices();
  const [uid, setUid] = useState(UNKNOWN_MACHINE_UID);
  useEffect(() => {
    let current = true;
    void loadMachineUid().then((value) => {
      if (current) setUid(value);
    });
    return () => {
      current = false;
    };
  }, [loadMachineUid]);
  return uid;
}
