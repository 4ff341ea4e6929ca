// A real Parse Server 9 on a throwaway PostgreSQL cluster, both on 127.0.0.1.
//
// Command line: node tests/servers/parse-server.mjs [--port N] [--app-id ID] [--master-key KEY]
//   prints one line "parse-server ready <json>" with url, appId and masterKey,
//   and shuts everything down on SIGINT/SIGTERM or when its standard input
//   closes when given --exit-with-stdin (so a parent that dies takes the peer
//   with it).
// JS API: startParseServer(options) runs that command as a child process and
//   resolves with { url, appId, masterKey, stop() }.
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import { freePort, option } from "./free-port.mjs";
import { startPostgres } from "./postgres.mjs";
import { stopChild } from "./stop-child.mjs";

const READY = "parse-server ready ";
const DEFAULT_APP_ID = "Zt8RrQw2Kx7HmN4cLp9VbY3sJd6GfT1uEa5WoXkB";
const DEFAULT_MASTER_KEY = "test-master-key";

async function serve(argv) {
  const port = Number(option(argv, "port", 0)) || (await freePort());
  const appId = option(argv, "app-id", DEFAULT_APP_ID);
  const masterKey = option(argv, "master-key", DEFAULT_MASTER_KEY);
  // Parse Server reads this when it is loaded: no log files from test runs.
  process.env.PARSE_SERVER_LOGS_FOLDER = "null";
  process.env.VERBOSE ??= "";

  // The database starts in other processes while this one loads Parse Server.
  const postgresStarting = startPostgres();
  let parseServer;
  let closing = false;
  const shutdown = async (status) => {
    if (closing) return;
    closing = true;
    parseServer?.server?.closeAllConnections?.();
    parseServer?.server?.close();
    await parseServer?.handleShutdown?.().catch(() => {});
    await postgresStarting.then(
      (postgres) => postgres.stop(),
      () => {},
    );
    process.exit(status);
  };
  // Parse Server installs signal handlers of its own that end the process
  // before the database is gone: ours replace them once it has started.
  const takeSignals = () => {
    for (const signal of ["SIGINT", "SIGTERM"]) {
      process.removeAllListeners(signal);
      process.on(signal, () => void shutdown(0));
    }
  };
  takeSignals();
  if (argv.includes("--exit-with-stdin")) {
    process.stdin.on("end", () => void shutdown(0));
    process.stdin.on("error", () => void shutdown(0));
    process.stdin.resume();
  }

  try {
    const require = createRequire(new URL("../../web/package.json", import.meta.url));
    const { ParseServer } = require("parse-server");
    const postgres = await postgresStarting;
    const url = `http://127.0.0.1:${port}/parse`;
    parseServer = await ParseServer.startApp({
      appId,
      masterKey,
      masterKeyIps: ["127.0.0.1", "::1"],
      databaseURI: postgres.url,
      serverURL: url,
      port,
      host: "127.0.0.1",
      mountPath: "/parse",
      allowClientClassCreation: true,
      silent: true,
      logLevel: "error",
    });
    takeSignals();
    console.log(READY + JSON.stringify({ url, appId, masterKey }));
  } catch (error) {
    console.error(`parse-server failed to start: ${error?.stack ?? error}`);
    await shutdown(1);
  }
}

/**
 * Starts the server in a child process; resolves once it is ready. The child
 * goes away with this process even when this process is killed.
 */
export function startParseServer({ port, appId, masterKey, timeoutMs = 60000 } = {}) {
  const args = [fileURLToPath(import.meta.url), "--exit-with-stdin"];
  if (port) args.push("--port", String(port));
  if (appId) args.push("--app-id", appId);
  if (masterKey) args.push("--master-key", masterKey);
  const child = spawn(process.execPath, args, { stdio: ["pipe", "pipe", "pipe"] });
  let output = "";
  // Shutting down includes stopping PostgreSQL: a longer grace than usual.
  const stop = () => stopChild(child, { graceMs: 15000 });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      void stop();
      reject(new Error(`parse-server not ready after ${timeoutMs} ms:\n${output}`));
    }, timeoutMs);
    const collect = (chunk) => {
      output += chunk;
      const line = output.split("\n").find((text) => text.startsWith(READY));
      if (!line) return;
      clearTimeout(timer);
      child.stdout.off("data", collect);
      child.stdout.resume();
      resolve({ ...JSON.parse(line.slice(READY.length)), stop });
    };
    child.stdout.setEncoding("utf8").on("data", collect);
    child.stderr.setEncoding("utf8").on("data", (chunk) => (output += chunk));
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`parse-server ended with status ${code} before it was ready:\n${output}`));
    });
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) void serve(process.argv.slice(2));
