// A static update server on 127.0.0.1 for the demo and the end-to-end tests:
// serves one folder (latest-mac.yml and the package) with Content-Length,
// an ETag and Last-Modified, honours "Range: bytes=N-" (with If-Range) as a
// real static server does, and answers GET /__requests with every request it
// has seen and the body bytes it sent for each, so a test can count.
//
//   node tests/servers/release-server.mjs --root DIR [--port N] [--throttle BYTES_PER_SECOND]
//        [--cut-once FRACTION] [--stall-at FRACTION]
// --cut-once closes the connection of the first package response after that
// share of the package, as a dropped connection would. --stall-at makes every
// package response fall silent after that share, its connection left open,
// and notes when (stalledAt, in milliseconds since the epoch).
// prints "release server listening on http://127.0.0.1:PORT" once ready.
import { createReadStream, statSync } from "node:fs";
import { open } from "node:fs/promises";
import { createServer } from "node:http";
import { join, normalize, resolve, sep } from "node:path";
import { parseArgs } from "node:util";

const { values } = parseArgs({
  options: {
    root: { type: "string" },
    port: { type: "string", default: "0" },
    throttle: { type: "string", default: "0" },
    "cut-once": { type: "string", default: "0" },
    "stall-at": { type: "string", default: "0" },
  },
});
const bytesPerSecond = Number(values.throttle);
let cutShare = Number(values["cut-once"]);
const stallShare = Number(values["stall-at"]);
if (!values.root) {
  console.error("usage: release-server.mjs --root DIR [--port N]");
  process.exit(2);
}
const root = resolve(values.root);
const seen = [];

function fileFor(urlPath) {
  const relative = normalize(decodeURIComponent(urlPath)).replace(/^([/\\])+/, "");
  const file = join(root, relative);
  // Nothing outside the served folder, whatever the URL says.
  if (file !== root && !file.startsWith(root + sep)) return undefined;
  try {
    const info = statSync(file);
    return info.isFile() ? { file, size: info.size, modified: info.mtimeMs } : undefined;
  } catch {
    return undefined;
  }
}

const server = createServer((request, response) => {
  const url = new URL(request.url ?? "/", "http://localhost");
  if (url.pathname === "/__requests") {
    response.writeHead(200, { "content-type": "application/json" });
    response.end(JSON.stringify(seen));
    return;
  }
  const entry = {
    method: request.method,
    path: url.pathname,
    host: request.headers.host ?? "",
    userAgent: request.headers["user-agent"] ?? "",
    via: request.headers.via ?? "",
    range: request.headers.range ?? "",
    ifRange: request.headers["if-range"] ?? "",
    bytes: 0,
  };
  seen.push(entry);
  const found = fileFor(url.pathname);
  if (!found) {
    response.writeHead(404, { "content-type": "text/plain" });
    response.end("Not Found");
    return;
  }
  // The description and its signature are small texts; everything else is a package.
  const isPackage = !/\.(yml|minisig)$/.test(found.file);
  const validators = {
    etag: `"${found.size.toString(16)}-${Math.floor(found.modified).toString(16)}"`,
    "last-modified": new Date(found.modified).toUTCString(),
  };
  const headers = {
    ...validators,
    "accept-ranges": "bytes",
    "content-type": isPackage ? "application/zip" : "text/yaml",
  };
  const start = rangeStart(request, validators);
  if (start !== undefined && start >= found.size) {
    response.writeHead(416, { ...headers, "content-range": `bytes */${found.size}`, "content-length": "0" });
    response.end();
    return;
  }
  let status = 200;
  if (start !== undefined) {
    status = 206;
    headers["content-range"] = `bytes ${start}-${found.size - 1}/${found.size}`;
  }
  const from = start ?? 0;
  response.writeHead(status, { ...headers, "content-length": String(found.size - from) });
  if (request.method === "HEAD" || request.method === "OPTIONS") {
    response.end();
    return;
  }
  let end = found.size - 1;
  const cut = isPackage && cutShare > 0;
  if (cut) {
    // The share of what this response carries, wherever it starts.
    end = Math.min(end, from + Math.floor((found.size - from) * cutShare) - 1);
    cutShare = 0;
  }
  const stall = isPackage && !cut && stallShare > 0;
  if (stall) end = Math.min(end, from + Math.floor((found.size - from) * stallShare) - 1);
  // A cut response ends its connection with what was sent, short of its
  // length; a stalled one sends nothing more and keeps it open.
  const finish = () => {
    if (stall) entry.stalledAt = Date.now();
    else if (cut) response.socket?.end();
    else response.end();
  };
  if (bytesPerSecond > 0 && isPackage) {
    // A slow link, for tests that need a download to last a while.
    const stream = createReadStream(found.file, { start: from, end, highWaterMark: 16384 });
    stream.on("data", (chunk) => {
      entry.bytes += chunk.length;
      stream.pause();
      response.write(chunk);
      setTimeout(() => stream.resume(), (chunk.length / bytesPerSecond) * 1000);
    });
    stream.on("end", finish);
    return;
  }
  send(found.file, from, end, response, (count) => (entry.bytes += count)).then(finish, () => response.destroy());
});

const pieceSize = 1 << 20;

/** Resolves once `piece` has gone to the socket; rejects if the client goes first. */
function written(response, piece) {
  return new Promise((resolve, reject) => {
    const gone = () => reject(new Error("the client went away"));
    response.once("close", gone);
    response.write(piece, (error) => {
      response.off("close", gone);
      if (error) reject(error);
      else resolve();
    });
  });
}

/**
 * Sends bytes `from`..`end` of `file` through two buffers of its own, read
 * into in turn while the other is being written. A stream's fresh buffer per
 * read made this server's own processor use large and uneven next to the
 * client's, and the benchmarks share two cores with it; a server on another
 * machine would take none.
 */
async function send(file, from, end, response, counted) {
  const handle = await open(file, "r");
  try {
    const size = Math.max(1, Math.min(pieceSize, end + 1 - from));
    const buffers = [Buffer.allocUnsafeSlow(size), Buffer.allocUnsafeSlow(size)];
    let writing = Promise.resolve();
    for (let position = from, turn = 0; position <= end; turn ^= 1) {
      const { bytesRead } = await handle.read(buffers[turn], 0, Math.min(size, end + 1 - position), position);
      if (bytesRead === 0) break;
      await writing;
      position += bytesRead;
      counted(bytesRead);
      writing = written(response, buffers[turn].subarray(0, bytesRead));
      // Awaited on the next turn; until then a client that went away must
      // not count as an unhandled rejection, which would end this server.
      writing.catch(() => {});
    }
    await writing;
  } finally {
    await handle.close();
  }
}

/** Where a "Range: bytes=N-" request starts, when it applies to this content. */
function rangeStart(request, validators) {
  const range = /^bytes=(\d+)-$/.exec(request.headers.range ?? "");
  if (!range) return undefined;
  const ifRange = request.headers["if-range"];
  if (ifRange !== undefined && ifRange !== validators.etag && ifRange !== validators["last-modified"]) return undefined;
  return Number(range[1]);
}

server.listen(Number(values.port), "127.0.0.1", () => {
  console.log(`release server listening on http://127.0.0.1:${server.address().port}`);
});
for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => server.close(() => process.exit(0)));
