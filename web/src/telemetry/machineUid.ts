import type { Shell } from "../shell";

/** The id events and reports carry when the machine's own cannot be had. */
export const UNKNOWN_MACHINE_UID = "0000-0000-0000-0000";

/**
 * The machine user id from the native side, kept once obtained. Never fails:
 * a failed or empty answer gives the fallback for this call, and the next
 * call asks again. Callers that come while the question is out share its
 * answer: each question runs the hardware registry on the native side's
 * delivering thread, and start-up sends several events at once.
 */
export function machineUidSource(shell: Pick<Shell, "invoke">): () => Promise<string> {
  let known: string | undefined;
  let asking: Promise<string> | undefined;

  async function askNativeSide(): Promise<string> {
    try {
      const uid = await shell.invoke("machine_uid");
      if (typeof uid === "string" && uid !== "") {
        known = uid;
        return uid;
      }
    } catch (error) {
      console.warn("machine_uid", error);
    }
    return UNKNOWN_MACHINE_UID;
  }

  return () => {
    if (known !== undefined) return Promise.resolve(known);
    asking ??= askNativeSide().finally(() => {
      asking = undefined;
    });
    return asking;
  };
}
