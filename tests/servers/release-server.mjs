// A static update server on 127.0.0.1 for the demo and the end-to-end tests:
// serves one folder (latest-mac.yml and the package) with Content-Length, and
// answers GET /__requests with every request it has seen, so a test can count.
//
//   node tests/servers/release-server.mjs --root DIR [--port N] [--throttle BYTES_PER_SECOND]
// prints "release server listening on http://127.0.0.1:PORT" once ready.
import { createReadStream, statSync } from "node:fs";
import { createServer } from "node:http";
import { join, normalize, resolve, sep } from "node:path";
import { parseArgs } from "node:util";

const { values } = parseArgs({
  options: {
    root: { type: "string" },
    port: { type: "string", default: "0" },
    throttle: { type: "string", default: "0" },
  },
});
const bytesPerSecond = Number(values.throttle);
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
    return info.isFile() ? { file, size: info.size } : undefined;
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
  seen.push({
    method: request.method,
    path: url.pathname,
    userAgent: request.headers["user-agent"] ?? "",
    via: request.headers.via ?? "",
  });
  const found = fileFor(url.pathname);
  if (!found) {
    response.writeHead(404, { "content-type": "text/plain" });
    response.end("Not Found");
    return;
  }
  response.writeHead(200, {
    "content-length": String(found.size),
    "content-type": found.file.endsWith(".yml") ? "text/yaml" : "application/zip",
  });
  if (request.method === "HEAD" || request.method === "OPTIONS") {
    response.end();
    return;
  }
  // Large reads keep this server's own CPU use small next to the client's
  // (the benchmarks share two cores with it); a slow link sends small pieces.
  const stream = createReadStream(found.file, { highWaterMark: bytesPerSecond > 0 ? 16384 : 1 << 20 });
  if (bytesPerSecond > 0 && !found.file.endsWith(".yml")) {
    // A slow link, for tests that need a download to last a while.
    stream.on("data", (chunk) => {
      stream.pause();
      response.write(chunk);
      setTimeout(() => stream.resume(), (chunk.length / bytesPerSecond) * 1000);
    });
    stream.on("end", () => response.end());
  } else {
    stream.pipe(response);
  }
});

server.listen(Number(values.port), "127.0.0.1", () => {
  console.log(`release server listening on http://127.0.0.1:${server.address().port}`);
});
for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => server.close(() => process.exit(0)));
