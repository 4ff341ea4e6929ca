import { invoke } from "../shell";

export type DiskKind = "HDD" | "SSD" | { Unknown: number };

export interface Cpu {
  name: string;
  frequency: number;
  cpu_usage: number;
  vendor_id: string;
  brand: string;
}

export interface Disk {
  kind: DiskKind;
  name: string;
  file_system: string;
  mount_point: string;
  total_space: number;
  available_space: number;
  is_removable: boolean;
}

export interface Network {
  interface_name: string;
  received: number;
  total_received: number;
  transmitted: number;
  total_transmitted: number;
  packets_received: number;
  total_packets_received: number;
  packets_transmitted: number;
  total_packets_transmitted: number;
  errors_on_received: number;
  total_errors_on_received: number;
  errors_on_transmitted: number;
  total_errors_on_transmitted: number;
  mac_address: number[];
  mac_address_str: string;
}

export interface SystemInfo {
  hostname: string | null;
  kernel_version: string | null;
  os_version: string | null;
  name: string | null;
  total_memory: number;
  used_memory: number;
  total_swap: number;
  used_swap: number;
  cpus: Cpu[];
  cpu_count: number;
  disks: Disk[];
  networks: Network[];
}

/** 500 MB in units of 1024. */
export const MIN_INSTALL_SPACE = 524288000;

// A snapshot costs a profiler run, so the page keeps one for the whole run.
let cached: Promise<SystemInfo> | undefined;

/** The cached snapshot, or a new one when none is cached or `fresh` is asked for. */
export function loadSystemInfo(fresh = false): Promise<SystemInfo> {
  if (fresh || cached === undefined) {
    const snapshot = invoke<SystemInfo>("get_system_info");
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
