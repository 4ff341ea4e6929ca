// Every call the page makes to the native side, by name, with its arguments
// and its answer, and the kinds of failure a call rejects with. The shell's
// access rules grant exactly these names: the page build writes the list to
// native-calls.json and a native test compares it with the grants, so a grant
// cannot outlive its caller, and a renamed argument fails to compile. The
// kinds go to native-failure-kinds.json, which a native test holds to the
// names the bridge sends.

/** One progress message of the native download, handed on unchanged. */
export interface DownloadProgress {
  progress: number;
  progressTotal: number;
  total: number;
  transferSpeed: number;
}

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

/** Proxy settings of one request: every scheme through `all`, except hosts on `noProxy`. */
export interface ProxyConfig {
  all: string | { url: string; noProxy?: string };
}

/** The shell's HTTP answer as it arrives; header names in lower case. */
export interface NativeHttpResponse {
  status: number;
  statusText: string;
  /** The final URL, after redirects. */
  url: string;
  headers: Record<string, string>;
  body: string;
}

/** The fields of a release description as the native side read (and, with the maker's keys, trusted) them. */
export interface TrustedRelease {
  /** Part of the package file name, so it never holds a path separator. */
  version: string;
  /** An absolute URL when it begins with "http", else relative to the update server. */
  path: string;
  /** Base64 SHA-512 digest of the package. */
  sha512: string;
  /** Bytes of the package, when the description gives them. */
  size?: number;
}

/** A message channel as the bridge carries it. */
export interface ChannelArgument {
  toJSON(): { __channel__: number };
}

type NoArguments = Record<string, never>;
type WindowOperation = { args: NoArguments; result: null };

export interface NativeCommands {
  get_system_info: { args: NoArguments; result: SystemInfo };
  machine_uid: { args: NoArguments; result: string | null };
  get_system_proxy: { args: NoArguments; result: string | null };
  /**
   * Reads the description; checks `signature` only when the build names a maker's key.
   * `url`: where the description came from, named in the refusal line on standard output.
   */
  trust_release: { args: { description: string; signature?: string; url?: string }; result: TrustedRelease };
  fs_mkdir: { args: { path: string; recursive?: boolean }; result: null };
  fs_remove: { args: { dir: string }; result: null };
  download: {
    args: {
      url: string;
      filePath: string;
      onProgress: ChannelArgument;
      headers: Record<string, string>;
      body?: string;
      noProxy?: boolean;
      resume?: string;
    };
    result: null;
  };
  verify_file: { args: { filepath: string; sha512: string }; result: boolean };
  install_mac: { args: { zipPath: string }; result: string };
  mac_open_app: { args: { path: string; lang: string }; result: null };
  "plugin:http|fetch": {
    args: {
      url: string;
      method: string;
      headers: Record<string, string>;
      body: string | null;
      proxy: ProxyConfig | null;
    };
    result: NativeHttpResponse;
  };
  "plugin:opener|open_url": { args: { url: string }; result: null };
  "plugin:path|resolve_directory": { args: { directory: "cache" }; result: string };
  "plugin:path|join": { args: { paths: string[] }; result: string };
  "plugin:app|version": { args: NoArguments; result: string };
  "plugin:window|close": WindowOperation;
  "plugin:window|hide": WindowOperation;
  /** The window stays hidden until the page has its first frame ready. */
  "plugin:window|show": WindowOperation;
  "plugin:window|destroy": WindowOperation;
  /** Called by the shell's own drag-region script in the page. */
  "plugin:window|start_dragging": WindowOperation;
  /** Called by the shell's own drag-region script in the page. */
  "plugin:window|toggle_maximize": WindowOperation;
}

export type NativeCall = keyof NativeCommands;

// Every key, no more: the compiler holds this object to the declaration.
const CALLED: Record<NativeCall, true> = {
  get_system_info: true,
  machine_uid: true,
  get_system_proxy: true,
  trust_release: true,
  fs_mkdir: true,
  fs_remove: true,
  download: true,
  verify_file: true,
  install_mac: true,
  mac_open_app: true,
  "plugin:http|fetch": true,
  "plugin:opener|open_url": true,
  "plugin:path|resolve_directory": true,
  "plugin:path|join": true,
  "plugin:app|version": true,
  "plugin:window|close": true,
  "plugin:window|hide": true,
  "plugin:window|show": true,
  "plugin:window|destroy": true,
  "plugin:window|start_dragging": true,
  "plugin:window|toggle_maximize": true,
};

/** The names of every native call the page makes, sorted. */
export const NATIVE_CALL_NAMES = (Object.keys(CALLED) as NativeCall[]).sort();

/**
 * Why a native call failed, as far as the page may answer it differently; the
 * failure's text says it in words, for the user and the reports, and is
 * never searched for the kind.
 */
export const FAILURE_KINDS = [
  "plain",
  /** The device has no room left: the user is asked to make some. */
  "diskFull",
  /** A rule of ours refused the request: nothing was sent. */
  "refused",
  /** The request could not be sent, or no readable answer came (the download and the HTTP client alike): worth one more try past any proxy. */
  "notSent",
  /** Nothing moved for the stall limit. */
  "stalled",
  /** The download's server answered with a status outside 200–299. */
  "status",
  /** The HTTP client failed in a way of its own. */
  "clientFault",
  /** Taking in the answer failed (writing the file, a body past its limit). */
  "sink",
  /** What came from outside is not in the form it must have (a release description that cannot be read): no one refused it. */
  "unreadable",
] as const;

export type FailureKind = (typeof FAILURE_KINDS)[number];

/** Events the shell emits to the page. */
export const NATIVE_EVENTS = {
  /** The window is asked to close. */
  closeRequested: "close-requested",
} as const;
