// A screen reader's world for the end-to-end suites, started by the suite
// itself and stopped with its other helpers: a session bus with the desktop's
// accessibility bus on it, and Orca speaking through speech-dispatcher into a
// PulseAudio null sink, every utterance recorded in Orca's debug file.
import { spawnSync } from "node:child_process";
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { repository, waitUntil } from "./installer.mjs";
import { startInBackground, startUntilReady } from "./processes.mjs";

/** A session bus of the suite's own with the accessibility bus on it, switched on as a screen reader does. */
export async function startAccessibilityBus() {
  const { match } = await startUntilReady("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    ready: /^(unix:\S+)$/m,
    name: "session bus",
  });
  const env = { DBUS_SESSION_BUS_ADDRESS: match[1] };
  startInBackground("/usr/libexec/at-spi-bus-launcher", ["--launch-immediately", "--a11y=1", "--screen-reader=1"], {
    env,
  });
  const askAddress = ["--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"];
  await waitUntil(() => spawnSync("dbus-send", askAddress, { env: { ...process.env, ...env } }).status === 0, {
    what: "the accessibility bus",
  });
  return env;
}

// One utterance in Orca's debug file: SPEECH OUTPUT: 'text' (Python's
// quoting: double quotes when the text holds an apostrophe).
const SPOKEN = /SPEECH OUTPUT: (?:'((?:[^'\\]|\\.)*)'|"((?:[^"\\]|\\.)*)")/;
const unquote = (text) => text.replace(/\\(.)/g, (_, escaped) => ({ n: "\n", t: "\t" })[escaped] ?? escaped);

/** Everything Orca has said, read from its debug file as it grows. */
export class Transcript {
  constructor(file) {
    this.file = file;
    this.offset = 0;
    this.partial = "";
    this.said = [];
  }

  /** The utterances so far, oldest first. */
  utterances() {
    if (!existsSync(this.file)) return this.said;
    const descriptor = openSync(this.file, "r");
    try {
      const chunk = Buffer.alloc(1 << 16);
      let read;
      const pieces = [];
      while ((read = readSync(descriptor, chunk, 0, chunk.length, this.offset)) > 0) {
        pieces.push(Buffer.from(chunk.subarray(0, read)));
        this.offset += read;
      }
      const lines = (this.partial + Buffer.concat(pieces).toString("utf8")).split("\n");
      this.partial = lines.pop();
      for (const line of lines) {
        const found = line.match(SPOKEN);
        if (found) this.said.push(unquote(found[1] ?? found[2]).trim());
      }
    } finally {
      closeSync(descriptor);
    }
    return this.said;
  }

  /** How many utterances there are now: a mark to hear from. */
  mark() {
    return this.utterances().length;
  }

  /**
   * Waits until Orca says something matching `heard` (a text it contains, or a
   * pattern) at or after `from`; gives its position. A busy machine slows
   * speech down, so the limit is generous.
   */
  async hear(heard, { from = 0, timeout = 60000 } = {}) {
    const matches = (text) => (typeof heard === "string" ? text.includes(heard) : heard.test(text));
    let at = -1;
    try {
      await waitUntil(
        () => {
          at = this.utterances().findIndex((text, index) => index >= from && matches(text));
          return at >= 0;
        },
        { timeout, what: `Orca to say ${heard}` },
      );
    } catch (error) {
      throw new Error(`${error.message}; Orca said since the mark:\n${this.since(from).join("\n")}`, { cause: error });
    }
    return at;
  }

  /** What Orca said from `from` on. */
  since(from) {
    return this.utterances().slice(from);
  }
}

/**
 * Orca with its defaults, for a user of its own (a fresh home), speaking
 * through speech-dispatcher and espeak-ng into a PulseAudio null sink:
 * without a sound device speech-dispatcher stalls and Orca with it. Runs as
 * root too, given a home and a runtime folder of its own.
 */
export async function startOrca(busEnv) {
  const home = mkdtempSync(join(tmpdir(), "orca-user-"));
  const runtime = join(home, "runtime");
  mkdirSync(runtime, { mode: 0o700 });
  const env = { ...busEnv, HOME: home, XDG_RUNTIME_DIR: runtime, XDG_CONFIG_HOME: join(home, ".config") };
  startInBackground(
    "pulseaudio",
    [
      "-n",
      "--daemonize=no",
      "--use-pid-file=no",
      "--exit-idle-time=-1",
      "--disallow-exit",
      "-L",
      "module-native-protocol-unix",
      "-L",
      "module-null-sink sink_name=null",
    ],
    { env },
  );
  await waitUntil(() => existsSync(join(runtime, "pulse", "native")), { what: "PulseAudio's socket", timeout: 60000 });
  startInBackground("speech-dispatcher", ["--run-single", "--timeout", "0"], { env });
  await waitUntil(() => existsSync(join(runtime, "speech-dispatcher", "speechd.sock")), {
    what: "speech-dispatcher's socket",
    timeout: 60000,
  });
  const debugFile = join(home, "orca-debug.out");
  // Orca writes its record in 8 KB blocks: an utterance could wait there until later output fills the block.
  const lineBuffered = { PYTHONPATH: join(repository, "tests/e2e/probes/orca-record"), ORCA_DEBUG_RECORD: debugFile };
  startInBackground("orca", ["--debug-file", debugFile], { env: { ...env, ...lineBuffered } });
  const transcript = new Transcript(debugFile);
  await transcript.hear("Screen reader on", { timeout: 120000 });
  return transcript;
}
