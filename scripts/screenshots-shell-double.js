// The native side of the installer window, played inside the browser for the
// screenshots: the start-up globals and the `window.__ipc` primitive, with
// canned answers for every command the pages call. `window.__scenario`
// (set before this runs) decides how the installation goes.
(() => {
  const scenario = window.__scenario ?? {};
  window.os = "mac";
  window.byOs = (_win, mac) => mac;

  const channels = new Map();
  const listeners = new Map();
  const never = new Promise(() => {});
  const sequences = new Map();

  function deliver(channelId, message) {
    const sequence = sequences.get(channelId) ?? 0;
    sequences.set(channelId, sequence + 1);
    channels.get(channelId)?.(sequence, message);
  }

  function emit(event, payload) {
    for (const listener of listeners.get(event) ?? []) listener(payload);
  }
  window.__emitShellEvent = emit;

  const disk = {
    kind: "SSD",
    name: "Macintosh HD",
    file_system: "apfs",
    mount_point: "/",
    total_space: 494384795648,
    available_space: scenario.freeSpace ?? 213000000000,
    is_removable: false,
  };
  const systemInfo = {
    hostname: "studio",
    kernel_version: "23.4.0",
    os_version: "14.4",
    name: "Mac14,3",
    total_memory: 17179869184,
    used_memory: 8589934592,
    total_swap: 0,
    used_swap: 0,
    cpus: [],
    cpu_count: 8,
    disks: [disk],
    networks: [],
  };
  const release = "version: 2.4.1\npath: Marlow-Sonara-2.4.1.zip\nsha512: c2FtcGxlIGRpZ2VzdA==\n";

  const commands = {
    "plugin:http|fetch": ({ url }) => {
      if (url.endsWith("latest-mac.yml")) {
        if (scenario.info === "hang") return never;
        return { status: 200, statusText: "OK", url, headers: {}, body: release };
      }
      return { status: 200, statusText: "OK", url, headers: { date: new Date().toUTCString() }, body: "" };
    },
    // The fields of `release`, as the native side reads them.
    trust_release: () => ({ version: "2.4.1", path: "Marlow-Sonara-2.4.1.zip", sha512: "c2FtcGxlIGRpZ2VzdA==" }),
    get_system_info: () => systemInfo,
    get_system_proxy: () => null,
    machine_uid: () => "5A1C22F0-9B7E-4D10-8C3A-7F21E9D04B65",
    "plugin:path|resolve_directory": () => "/Users/alex/Library/Caches",
    "plugin:path|join": ({ paths }) => paths.join("/").replace(/\/+/g, "/"),
    "plugin:app|version": () => "0.1.9",
    "plugin:app|name": () => "Marlow Sonara Installer",
    fs_mkdir: () => null,
    fs_remove: () => null,
    download: ({ onProgress }) => {
      if (scenario.download === "progress") {
        deliver(onProgress.__channel__, { progress: 1536, progressTotal: 26214400, total: 52428800, transferSpeed: 1536 });
        return never;
      }
      if (scenario.download === "fail") throw { kind: "status", text: "request failed with status code 503: busy" };
      return null;
    },
    verify_file: () => true,
    install_mac: () => "/Applications/Marlow Sonara.app",
    mac_open_app: () => null,
    "plugin:opener|open_url": () => null,
    "plugin:window|close": () => {
      emit("close-requested");
      return null;
    },
    "plugin:window|hide": () => null,
    "plugin:window|show": () => null,
    "plugin:window|destroy": () => null,
  };

  window.__ipc = {
    async post(text) {
      const { cmd, args } = JSON.parse(text);
      try {
        const command = commands[cmd];
        if (!command) throw { kind: "plain", text: `command ${cmd} not found` };
        return JSON.stringify({ ok: (await command(args)) ?? null });
      } catch (error) {
        return JSON.stringify({ err: error });
      }
    },
    channels,
    listeners,
  };
})();
