// A throwaway PostgreSQL cluster on 127.0.0.1 for test peers: a fresh data
// directory, trust authentication, no Unix socket outside that directory.
// When run as root, the cluster belongs to the "postgres" user, as initdb
// refuses to run as root. initdb is the slow part, so its result is kept once
// as a template beside the throwaway directories and copied for each cluster.
import { execFile } from "node:child_process";
import { chownSync, cpSync, existsSync, mkdtempSync, readdirSync, renameSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { freePort } from "./free-port.mjs";

const run = promisify(execFile);

function postgresBinDir() {
  const root = "/usr/lib/postgresql";
  const versions = existsSync(root)
    ? readdirSync(root)
        .filter((name) => existsSync(join(root, name, "bin", "initdb")))
        .sort((a, b) => Number(b) - Number(a))
    : [];
  if (versions.length === 0)
    throw new Error("PostgreSQL server programs not found under /usr/lib/postgresql (apt package postgresql)");
  return join(root, versions[0], "bin");
}

function postgresAccount() {
  if (process.getuid?.() !== 0) return null;
  return run("id", ["-u", "postgres"]).then(async ({ stdout: uid }) => {
    const { stdout: gid } = await run("id", ["-g", "postgres"]);
    return { uid: Number(uid), gid: Number(gid) };
  });
}

/** Runs a PostgreSQL program, as the postgres user when we are root. */
async function runAsOwner(owner, program, args) {
  const [file, argv] = owner ? ["runuser", ["-u", "postgres", "--", program, ...args]] : [program, args];
  try {
    return await run(file, argv, { cwd: tmpdir() });
  } catch (error) {
    throw new Error(`${program} ${args.join(" ")} failed: ${error.stderr || error.message}`, { cause: error });
  }
}

/** A freshly initialised, never started data directory, made once per machine. */
async function templateDataDir(bin, owner) {
  const template = join(tmpdir(), `test-postgres-template-${bin.split("/").at(-2)}`);
  if (existsSync(join(template, "PG_VERSION"))) return template;
  const scratch = mkdtempSync(join(tmpdir(), "test-postgres-initdb-"));
  if (owner) chownSync(scratch, owner.uid, owner.gid);
  try {
    await runAsOwner(owner, join(bin, "initdb"), [
      "-D",
      join(scratch, "data"),
      "-U",
      "postgres",
      "-A",
      "trust",
      "-E",
      "UTF8",
      "--no-sync",
    ]);
    // Renaming is atomic: a second run at the same time keeps its own copy.
    if (!existsSync(template)) renameSync(join(scratch, "data"), template);
  } catch (error) {
    if (!existsSync(join(template, "PG_VERSION"))) throw error;
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
  return template;
}

/**
 * Starts a cluster and resolves with { port, url, stop() }. `stop` shuts the
 * server down at once and removes the data directory; it may be called twice.
 */
export async function startPostgres({ port } = {}) {
  const bin = postgresBinDir();
  const owner = await postgresAccount();
  const home = mkdtempSync(join(tmpdir(), "test-postgres-"));
  if (owner) chownSync(home, owner.uid, owner.gid);
  const dataDir = join(home, "data");
  const listenPort = port ?? (await freePort());
  let stopped = false;
  const stop = async () => {
    if (stopped) return;
    stopped = true;
    await runAsOwner(owner, join(bin, "pg_ctl"), ["stop", "-D", dataDir, "-m", "immediate", "-w"]).catch(() => {});
    rmSync(home, { recursive: true, force: true });
  };
  try {
    cpSync(await templateDataDir(bin, owner), dataDir, { recursive: true, preserveTimestamps: true });
    if (owner) await run("chown", ["-R", "postgres:postgres", dataDir]);
    await runAsOwner(owner, join(bin, "pg_ctl"), [
      "start",
      "-D",
      dataDir,
      "-w",
      "-l",
      join(home, "server.log"),
      "-o",
      `-c listen_addresses=127.0.0.1 -p ${listenPort} -c unix_socket_directories='${home}' -c fsync=off`,
    ]);
  } catch (error) {
    await stop();
    throw error;
  }
  return { port: listenPort, url: `postgres://postgres@127.0.0.1:${listenPort}/postgres`, stop };
}
