import { invoke, type SystemInfo } from "../shell";

export type { Cpu, Disk, DiskKind, Network, SystemInfo } from "../shell";

/** 500 MB in units of 1024. */
export const MIN_INSTALL_SPACE = 524288000;

// A snapshot costs a profiler run, so the page keeps one for the whole run.
let cached: Promise<SystemInfo> | undefined;

/** The cached snapshot, or a new one when none is cached or `fresh` is asked for. */
export function loadSystemInfo(fresh = false): Promise<SystemInfo> {
  if (fresh || cached === undefined) {
    const snapshot = invoke("get_system_info");
    cached = snapshot;
    // A failed snapshot is not kept: the next caller asks again.
    snapshot.catch(() => {
      if (cached === snapshot) cached = undefined;
    });
  }
  return cached;
}

/**
 * Whether the volume holding `folder` has at least `minimum` bytes free. The
 * first disk whose mount point prefixes the folder decides, ignoring case.
 * Never fails: any trouble answers false.
 */
export async function assertDiskSize(folder: string, minimum = MIN_INSTALL_SPACE): Promise<boolean> {
  try {
    const { disks } = await loadSystemInfo(true);
    const target = folder.toLowerCase();
    const disk = disks.find((candidate) => target.startsWith(candidate.mount_point.toLowerCase()));
    return disk !== undefined && disk.available_space >= minimum;
  } catch (error) {
    console.warn("assertDiskSize", error);
    return false;
  }
}
