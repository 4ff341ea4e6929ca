// A server on 127.0.0.1 that answers every request with 503 and a short
// plain-text body, counting the requests it got: a failing endpoint in tests.
//
// Command line: node tests/servers/failing-server.mjs [--port N]
//   prints "failing-server ready <json>" with its url.
// JS API: startFailingServer({ port }) resolves with { url, requests, stop() },
//   where `requests` holds every request so far: method, path, headers, body.
import { createServer } from "node:http";
import { fileURLToPath } from "node:url";
import { option } from "./free-port.mjs";

export function startFailingServer({ port = 0 } = {}) {
  const requests = [];
  const server = createServer((request, response) => {
    const chunks = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", () => {
      requests.push({
        method: request.method,
        path: request.url,
        headers: request.headers,
        body: Buffer.concat(chunks).toString("utf8"),
      });
      response.writeHead(503, { "content-type": "text/plain", "access-control-allow-origin": "*" });
      response.end("Service Unavailable");
    });
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}`,
        requests,
        stop: () =>
          new Promise((done) => {
            server.closeAllConnections();
            server.close(() => done());
          }),
      });
    });
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const failing = await startFailingServer({ port: Number(option(process.argv, "port", 0)) });
  console.log(`failing-server ready ${JSON.stringify({ url: failing.url })}`);
}
