// What the peers receive from the real shell. The update server is named
// "localhost" through the page's test-server mode, so the environment's proxy
// (one that refuses connections) carries it, while "127.0.0.1" (the analytics
// and feedback peers, WebDriver's own connection) stays on the no-proxy list.
// Every request that the proxy refuses is repeated directly; a real proxy
// waits where the page's direct retry names one, and must see nothing.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startFailingServer } from "../servers/failing-server.mjs";
import { startFeedbackSink } from "../servers/feedback-sink.mjs";
import { freePort } from "../servers/free-port.mjs";
import { startHttpProxy } from "../servers/http-proxy.mjs";
import {
  button,
  installerVersion,
  launch,
  newProfile,
  newRelease,
  ports,
  startReleaseServer,
  textOnPage,
  waitUntil,
} from "./lib/installer.mjs";
import { stopAll } from "./lib/processes.mjs";

/** The proxy address the page's direct retry sets (its target is on the no-proxy list). */
const RETRY_PROXY_PORT = 8080;

describe("the peers of a failing installation behind a refusing proxy", () => {
  let release;
  let server;
  let sink;
  let backup;
  let retryProxy;

  before(async () => {
    release = newRelease({ digest: "A".repeat(86) + "==" });
    // No analytics server on the primary port, a failing one on the backup's:
    // every usage event ends as an error report at the feedback server.
    [server, sink, backup, retryProxy] = await Promise.all([
      startReleaseServer(release.root),
      startFeedbackSink({ port: ports.feedback }),
      startFailingServer({ port: ports.backup }),
      startHttpProxy({ port: RETRY_PROXY_PORT }),
    ]);
  });
  after(async () => {
    await Promise.all([server?.stop(), sink?.stop(), backup?.stop(), retryProxy?.stop()]);
    await stopAll();
  });

  const byLocalhost = async () => (await server.requests()).filter((request) => request.host.startsWith("localhost:"));
  const reportsTo = (path) => sink.records.filter((record) => record.path === path);
  const errorReportOf = (event) =>
    reportsTo("/parse/error/").find((record) => JSON.parse(JSON.parse(record.body).data).event === event);

  it("retries directly, and the reports arrive labelled as they are written", async () => {
    const session = await launch(newProfile(), {
      http_proxy: `http://127.0.0.1:${await freePort()}`,
      no_proxy: "127.0.0.1",
    });
    try {
      await session.execute(
        "localStorage.setItem('debug_test', 'true'); localStorage.setItem('debug_server_url', arguments[0]); location.reload();",
        `http://localhost:${ports.update}/sonara-update-mac`,
      );
      await waitUntil(
        async () => (await byLocalhost()).some((request) => request.path.endsWith("/latest-mac.yml.minisig")),
        {
          what: "the release description from localhost",
        },
      );
      await session.click(button("Install"));
      await session.waitFor(textOnPage("File integrity check failed."), { timeout: 60000 });
      await waitUntil(() => reportsTo("/feedback/software/").length >= 1, { what: "the failure report" });
      await waitUntil(() => errorReportOf("InstallFail") !== undefined, {
        timeout: 60000,
        what: "the InstallFail error report",
      });
      assert.equal(reportsTo("/feedback/software/").length, 1, "one failure report");
    } finally {
      await session.close();
    }

    const direct = await byLocalhost();
    assert.deepEqual(
      direct.map((request) => `${request.method} ${request.path.split("/").at(-1)} via "${request.via}"`),
      [`GET latest-mac.yml via ""`, `GET latest-mac.yml.minisig via ""`, `GET ${release.packageName} via ""`],
    );
    assert.deepEqual(retryProxy.forwarded(), [], "the direct retry went past the proxy it names");

    const [failureReport] = reportsTo("/feedback/software/");
    assert.equal(failureReport.headers["content-type"], "application/x-www-form-urlencoded;charset=UTF-8");
    assert.match(new URLSearchParams(failureReport.body).get("content"), /^installer fail\n.*\[error\] installer fail/);

    const errorReport = errorReportOf("InstallFail");
    assert.equal(errorReport.headers["content-type"], "text/plain;charset=UTF-8");
    const report = JSON.parse(errorReport.body);
    assert.deepEqual(Object.keys(report), [
      "data",
      "error",
      "userID",
      "os",
      "os_version",
      "product",
      "version",
      "installerVersion",
      "event",
    ]);
    assert.match(report.error, /^ParseError: \d+ /);
    assert.equal(report.version, release.version);
    const event = JSON.parse(report.data);
    assert.deepEqual(
      {
        ...event,
        userID: typeof event.userID,
        eventTime: typeof event.eventTime,
        osVersion: typeof event.osVersion,
        device: typeof event.device,
      },
      {
        event: "InstallFail",
        name: "Marlow Sonara",
        os: "mac",
        osVersion: "string",
        version: release.version,
        installerVersion,
        userID: "string",
        language: "en",
        device: "string",
        eventTime: "string",
        error: "File validation failed, data inconsistent",
        setp: "verify_file",
      },
    );
    assert.match(event.eventTime, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.equal(event.userID, report.userID);
  });
});
