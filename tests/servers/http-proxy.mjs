// A real HTTP proxy (tinyproxy) on 127.0.0.1 for the end-to-end tests.
//
// JS API: startHttpProxy({ port }) resolves with { url, forwarded(), stop() };
// forwarded() lists what the proxy was asked for ("METHOD url"), in order.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freePort } from "./free-port.mjs";
import { stopChild } from "./stop-child.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function accepts(port) {
  return new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    socket.once("connect", () => socket.end(() => resolve(true)));
    socket.once("error", () => resolve(false));
  });
}

export async function startHttpProxy({ port: wanted } = {}) {
  const port = wanted ?? (await freePort());
  const folder = mkdtempSync(join(tmpdir(), "test-proxy-"));
  const config = join(folder, "tinyproxy.conf");
  writeFileSync(
    config,
    [
      `Port ${port}`,
      "Listen 127.0.0.1",
      "Allow 127.0.0.1",
      "Timeout 600",
      "MaxClients 50",
      "LogLevel Connect",
      "",
    ].join("\n"),
  );
  // -d: stay in the foreground and log to standard output.
  const child = spawn("tinyproxy", ["-d", "-c", config], { stdio: ["ignore", "pipe", "pipe"] });
  let log = "";
  child.stdout.setEncoding("utf8").on("data", (chunk) => (log += chunk));
  child.stderr.setEncoding("utf8").on("data", (chunk) => (log += chunk));
  const stop = async () => {
    await stopChild(child);
    rmSync(folder, { recursive: true, force: true });
  };

  for (let attempt = 0; !(await accepts(port)); attempt += 1) {
    if (child.exitCode !== null || attempt > 100) {
      await stop();
      throw new Error(`tinyproxy did not start on port ${port}:\n${log}`);
    }
    await sleep(50);
  }
  return {
    url: `http://127.0.0.1:${port}`,
    forwarded: () => [...log.matchAll(/Request \(file descriptor \d+\): (\S+ \S+)/g)].map((match) => match[1]),
    stop,
  };
}
