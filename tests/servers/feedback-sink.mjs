// A feedback server stand-in on 127.0.0.1 that records every POST it gets
// (method, path, headers, body text) and answers 200 "ok".
//
// Command line: node tests/servers/feedback-sink.mjs [--port N]
//   prints "feedback-sink ready <json>" with its url; GET /__records answers
//   the recorded requests as JSON, so a test in another process can read them.
// JS API: startFeedbackSink({ port }) resolves with { url, records, clear(), stop() }.
import { createServer } from "node:http";
import { fileURLToPath } from "node:url";
import { option } from "./free-port.mjs";

export function startFeedbackSink({ port = 0 } = {}) {
  const records = [];
  const server = createServer((request, response) => {
    const chunks = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", () => {
      if (request.method === "GET" && request.url === "/__records") {
        response.writeHead(200, { "content-type": "application/json" });
        response.end(JSON.stringify(records));
        return;
      }
      if (request.method === "POST") {
        records.push({
          method: request.method,
          path: request.url,
          headers: request.headers,
          body: Buffer.concat(chunks).toString("utf8"),
        });
      }
      response.writeHead(200, { "content-type": "text/plain", "access-control-allow-origin": "*" });
      response.end("ok");
    });
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}`,
        records,
        clear: () => void (records.length = 0),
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
  const sink = await startFeedbackSink({ port: Number(option(process.argv, "port", 0)) });
  console.log(`feedback-sink ready ${JSON.stringify({ url: sink.url })}`);
}
