// The native side as the page tests and the browser runs meet it: a primitive
// in the place of `window.__ipc` that answers every declared command (and no
// other) with a plausible answer a test may replace, refuses arguments that
// are not of the declared names, and raises a close request on `close` as
// the window does. The page's own shell is built over it, so the envelope,
// the channels and the close handlers are the real ones. What the native side
// checks beyond names (scopes, types, paths) is tested there and in the real
// window's suites, not played here.
import { NATIVE_CALL_NAMES, NATIVE_EVENTS, type NativeCall, type NativeCommands, type SystemInfo } from "../commands";
import { NativeFailure } from "../failure";
import { createShell, type Shell } from "../index";
import type { IpcPrimitive } from "../ipc";

/** What a command's arguments look like once the bridge has carried them: a channel is its number. */
export type CarriedArguments<K extends NativeCall> = {
  [P in keyof NativeCommands[K]["args"]]: NativeCommands[K]["args"][P] extends { toJSON(): infer J }
    ? J
    : NativeCommands[K]["args"][P];
};

export type CommandAnswer<K extends NativeCall> = (
  args: CarriedArguments<K>,
  double: ShellDouble,
) => NativeCommands[K]["result"] | Promise<NativeCommands[K]["result"]>;

export type CommandAnswers = { [K in NativeCall]: CommandAnswer<K> };

type Presence<A> = { [P in keyof A]-?: undefined extends A[P] ? "optional" : "required" };

/** Each command's argument names as declared; the compiler holds every entry to the declaration, no more and no less. */
export const DECLARED_ARGUMENTS: { [K in NativeCall]: Presence<NativeCommands[K]["args"]> } = {
  get_system_info: {},
  machine_uid: {},
  get_system_proxy: {},
  trust_release: { description: "required", signature: "optional", url: "optional" },
  fs_mkdir: { path: "required", recursive: "optional" },
  fs_remove: { dir: "required" },
  download: {
    url: "required",
    filePath: "required",
    onProgress: "required",
    headers: "required",
    body: "optional",
    noProxy: "optional",
    resume: "optional",
  },
  verify_file: { filepath: "required", sha512: "required" },
  install_mac: { zipPath: "required" },
  mac_open_app: { path: "required", lang: "required" },
  "plugin:http|fetch": {
    url: "required",
    method: "required",
    headers: "required",
    body: "required",
    proxy: "required",
  },
  "plugin:opener|open_url": { url: "required" },
  "plugin:path|resolve_directory": { directory: "required" },
  "plugin:path|join": { paths: "required" },
  "plugin:app|version": {},
  "plugin:window|close": {},
  "plugin:window|hide": {},
  "plugin:window|show": {},
  "plugin:window|destroy": {},
  "plugin:window|start_dragging": {},
  "plugin:window|toggle_maximize": {},
};

export const DOUBLE_SYSTEM_INFO: SystemInfo = {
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
  disks: [
    {
      kind: "SSD",
      name: "Macintosh HD",
      file_system: "apfs",
      mount_point: "/",
      total_space: 494384795648,
      available_space: 213000000000,
      is_removable: false,
    },
  ],
  networks: [],
};

const answerNothing = () => null;

/** Plausible answers of a Mac whose network and disk work; a test replaces what it is about. */
export function defaultAnswers(): CommandAnswers {
  return {
    get_system_info: () => DOUBLE_SYSTEM_INFO,
    machine_uid: () => "5A1C22F0-9B7E-4D10-8C3A-7F21E9D04B65",
    get_system_proxy: () => null,
    trust_release: () => {
      throw new NativeFailure("unreadable", "invalid latest-mac.yml: not a YAML mapping");
    },
    fs_mkdir: answerNothing,
    fs_remove: answerNothing,
    download: answerNothing,
    verify_file: () => true,
    install_mac: () => "/Applications/Marlow Sonara.app",
    mac_open_app: answerNothing,
    "plugin:http|fetch": ({ url }) => {
      throw new NativeFailure("notSent", `error sending request for url (${url})`);
    },
    "plugin:opener|open_url": answerNothing,
    "plugin:path|resolve_directory": () => "/Users/alex/Library/Caches",
    "plugin:path|join": ({ paths }) => paths.join("/").replace(/\/+/g, "/"),
    "plugin:app|version": () => "0.1.9",
    "plugin:window|close": (_args, double) => {
      // The window asks the page, which destroys it unless a handler cancels.
      double.emit(NATIVE_EVENTS.closeRequested);
      return null;
    },
    "plugin:window|hide": answerNothing,
    "plugin:window|show": answerNothing,
    "plugin:window|destroy": answerNothing,
    "plugin:window|start_dragging": answerNothing,
    "plugin:window|toggle_maximize": answerNothing,
  };
}

export interface ShellCall {
  cmd: string;
  args: Record<string, unknown>;
}

export interface ShellDouble {
  /** What stands in for `window.__ipc`. */
  readonly ipc: IpcPrimitive;
  /** The page's own shell over `ipc`. */
  readonly shell: Shell;
  /** Every call as the bridge carried it, in order, refused ones included. */
  readonly calls: ShellCall[];
  /** Replaces the answer of one command. */
  answer<K extends NativeCall>(cmd: K, answer: CommandAnswer<K>): void;
  /** Raises an event of the shell in the page. */
  emit(event: string, payload?: unknown): void;
  /** Sends a message down a channel the page handed to a command, numbered in order. */
  deliver(channelId: number, message: unknown): void;
  /** The window operations called so far ("close", "hide", "destroy"...), in order. */
  windowLog(): string[];
  /** The arguments of each call of `cmd` so far. */
  argsOf<K extends NativeCall>(cmd: K): CarriedArguments<K>[];
  /** Back to the answers it was created with, and no calls. */
  reset(): void;
}

/** The declared names this call leaves out or adds; empty when its arguments are as declared. */
function argumentFault(cmd: NativeCall, args: Record<string, unknown>): string | undefined {
  const declared = DECLARED_ARGUMENTS[cmd] as Record<string, "required" | "optional">;
  const unknown = Object.keys(args).filter((name) => !(name in declared));
  if (unknown.length > 0) return `invalid args for command \`${cmd}\`: undeclared ${unknown.join(", ")}`;
  const missing = Object.keys(declared).filter((name) => declared[name] === "required" && !(name in args));
  if (missing.length > 0) return `invalid args for command \`${cmd}\`: missing ${missing.join(", ")}`;
  return undefined;
}

function envelopeOf(error: unknown): { err: { kind: string; text: string } } {
  if (error instanceof NativeFailure) return { err: { kind: error.kind, text: error.message } };
  return { err: { kind: "plain", text: error instanceof Error ? error.message : String(error) } };
}

/** A fresh double; `answers` replace the default ones. */
export function createShellDouble(answers: Partial<CommandAnswers> = {}): ShellDouble {
  const initial = () =>
    ({ ...defaultAnswers(), ...answers }) as Record<string, (args: unknown, double: ShellDouble) => unknown>;
  let table = initial();
  const calls: ShellCall[] = [];
  const sequences = new Map<number, number>();
  const ipc: IpcPrimitive = {
    channels: new Map(),
    listeners: new Map(),
    async post(message) {
      const { cmd, args } = JSON.parse(message) as { cmd: string; args: Record<string, unknown> };
      calls.push({ cmd, args });
      if (!(NATIVE_CALL_NAMES as string[]).includes(cmd))
        return JSON.stringify(envelopeOf(`${cmd} not allowed on window "main"`));
      const fault = argumentFault(cmd as NativeCall, args);
      if (fault !== undefined) return JSON.stringify(envelopeOf(fault));
      try {
        const result = await table[cmd](args, double);
        return JSON.stringify({ ok: result ?? null });
      } catch (error) {
        return JSON.stringify(envelopeOf(error));
      }
    },
  };
  const double: ShellDouble = {
    ipc,
    shell: createShell(ipc),
    calls,
    answer(cmd, answer) {
      table[cmd] = answer as (args: unknown, double: ShellDouble) => unknown;
    },
    emit(event, payload) {
      for (const listener of [...(ipc.listeners.get(event) ?? [])]) listener(payload);
    },
    deliver(channelId, message) {
      const sequence = sequences.get(channelId) ?? 0;
      sequences.set(channelId, sequence + 1);
      ipc.channels.get(channelId)?.(sequence, message);
    },
    windowLog: () =>
      calls.filter(({ cmd }) => cmd.startsWith("plugin:window|")).map(({ cmd }) => cmd.slice("plugin:window|".length)),
    argsOf: (cmd) => calls.filter((call) => call.cmd === cmd).map((call) => call.args as never),
    reset() {
      table = initial();
      calls.length = 0;
      sequences.clear();
    },
  };
  return double;
}
