import type { Shell } from "../shell";
import { productConfig } from "./config";
import { httpFetch } from "./http";
import { RELEASE_FILE } from "./releaseInfo";

/**
 * Start-up diagnostic for the failure report: which system proxy is set, and
 * whether the first update server answers through it. Changes nothing; never fails.
 */
export async function probeSystemProxy(shell: Pick<Shell, "invoke" | "httpRequest">): Promise<void> {
  let proxy: string | null = null;
  try {
    proxy = await shell.invoke("get_system_proxy");
  } catch (error) {
    console.warn("get_system_proxy", error);
  }
  console.log("system proxy", proxy);
  if (!proxy) return;
  // Always the configured server: the probe is about the network, not the test-server mode.
  const url = `${productConfig.update_servers[0]}/${RELEASE_FILE}`;
  try {
    const response = await httpFetch(shell, url, {
      method: "HEAD",
      headers: { "User-Agent": navigator.userAgent },
      proxy: { all: proxy },
    });
    console.log("proxy test end, url", url, "response code", response.status);
  } catch (error) {
    console.warn("proxy test error", error);
  }
}
