// Starting and stopping the helper processes of the demo and the end-to-end
// tests; every process started here is stopped by stopAll().
import { spawn } from "node:child_process";
import { stopChild } from "../../servers/stop-child.mjs";

const started = new Set();

/** Starts `command` and resolves once a line of its output matches `ready`. */
export function startUntilReady(command, args, { ready, env = {}, timeout = 60000, name = command } = {}) {
  return new Promise((resolveStart, reject) => {
    const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
    started.add(child);
    let output = "";
    const timer = setTimeout(() => reject(new Error(`${name} not ready after ${timeout} ms:\n${output}`)), timeout);
    const watch = (chunk) => {
      output += chunk;
      const match = output.match(ready);
      if (match) {
        clearTimeout(timer);
        resolveStart({ child, match });
      }
    };
    child.stdout.on("data", watch);
    child.stderr.on("data", watch);
    child.on("exit", (code) => {
      started.delete(child);
      clearTimeout(timer);
      reject(new Error(`${name} ended (${code}) before it was ready:\n${output}`));
    });
  });
}

/** Starts `command` in the background, to be stopped with the others. */
export function startInBackground(command, args, { env = {} } = {}) {
  const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: "ignore" });
  started.add(child);
  child.on("exit", () => started.delete(child));
  return child;
}

export async function stop(child) {
  await stopChild(child);
  started.delete(child);
}

export async function stopAll() {
  await Promise.all([...started].map(stop));
}

for (const signal of ["SIGINT", "SIGTERM"]) {
  process.on(signal, () => void stopAll().finally(() => process.exit(1)));
}
