// An update server on 127.0.0.1 that serves one release description.
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import type { TrustedRelease } from "../../shell/commands";

/** Every description a release server of this run serves, with the fields the native side reads from it. */
export const servedReleases = new Map<string, TrustedRelease>();

export interface ReleaseServer {
  url: string;
  stop(): Promise<void>;
}

export function startReleaseServer(version: string): Promise<ReleaseServer> {
  const release = { version, path: `Marlow-Sonara-${version}.zip`, sha512: "c2hhNTEy" };
  const document = `version: ${release.version}\npath: ${release.path}\nsha512: ${release.sha512}\n`;
  servedReleases.set(document, release);
  const server = createServer((request, response) => {
    const found = request.url === "/latest-mac.yml";
    response.writeHead(found ? 200 : 404, { "content-type": "text/yaml" });
    response.end(found ? document : "not found");
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      resolve({
        url: `http://127.0.0.1:${(server.address() as AddressInfo).port}`,
        stop: () => new Promise((done) => server.close(() => done())),
      });
    });
  });
}
