import type { Shell, SystemInfo } from "../shell";

export type { Cpu, Disk, DiskKind, Network, SystemInfo } from "../shell";

/** 500 MB in units of 1024. */
export const MIN_INSTALL_SPACE = 524288000;

export type SystemInfoShell = Pick<Shell, "invoke">;

// A snapshot costs a profiler run, so the page keeps one per shell for the whole run.
const cache = new WeakMap<SystemInfoShell, Promise<SystemInfo>>();

/** The cached snapshot, or a new one when none is cached or `fresh` is asked for. */
export function loadSystemInfo(shell: SystemInfoShell, fresh = false): Promise<SystemInfo> {
  const cached = cache.get(shell);
  if (!fresh && cached !== undefined) return cached;
  const snapshot = shell.invoke("get_system_info");
  cache.set(shell, snapshot);
  // A failed snapshot is not kept: the next caller asks again.
  snapshot.catch(() => {
    if (cache.get(shell) === snapshot) cache.delete(shell);
  });
  return snapshot;
}

/**
 * Whether the volume holding `folder` has at least `minimum` bytes free. The
 * first disk whose mount point prefixes the folder decides, ignoring case.
 * Never fails: any trouble answers false.
 */
export async function assertDiskSize(
  shell: SystemInfoShell,
  folder: string,
  minimum = MIN_INSTALL_SPACE,
): Promise<boolean> {
  try {
    const { disks } = await loadSystemInfo(shell, true);
    const target = folder.toLowerCase();
    const disk = disks.find((candidate) => target.startsWith(candidate.mount_point.toLowerCase()));
    return disk !== undefined && disk.available_space >= minimum;
  } catch (error) {
    console.warn("assertDiskSize", error);
    return false;
  }
}
