// The analytics SDK and what it needs, in a chunk of its own: it is the
// largest part of the page script and no page needs it to draw, so it loads
// after the first paint (or when the first event is saved, if that is sooner).
import settings from "@build-settings";
import installerVersion from "@installer-version";
import Parse from "parse";
import { ajax, restUrl } from "./parseTransport";

/**
 * A version 4 UUID in lower-case hexadecimal. Built from getRandomValues, as
 * randomUUID exists only in secure contexts and the page's own scheme need
 * not count as one.
 */
function randomUuid(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/**
 * The id that goes with every event of every run on this machine. The SDK
 * keeps its own under another key; this one is the key earlier installers
 * wrote, so their machines keep their id.
 */
function installationId(): string {
  const key = `Parse/${settings.parse_application_id}/installationId`;
  let id = localStorage.getItem(key);
  if (!id) {
    id = randomUuid();
    localStorage.setItem(key, id);
  }
  return id;
}

/**
 * Sets the SDK up. Every SDK request becomes one POST to the endpoint in use,
 * carrying the application id, client version and installation id in its
 * body; no session token, master key or request id ever goes out.
 */
export function startParseClient(endpointInUse: () => string): void {
  // No JavaScript key: the server knows this client by its application id alone.
  Parse.initialize(settings.parse_application_id, "");
  Parse.CoreManager.setRESTController({
    async request(method: string, path: string, data?: Record<string, unknown>): Promise<unknown> {
      const payload: Record<string, unknown> = { ...data };
      if (method !== "POST") payload._method = method;
      payload._ApplicationId = settings.parse_application_id;
      payload._ClientVersion = `js-installer-${installerVersion}`;
      payload._InstallationId = installationId();
      const answer = await ajax("POST", restUrl(endpointInUse(), path), JSON.stringify(payload));
      return answer.response;
    },
    ajax: (method: string, url: string, data?: string, headers?: Record<string, string>) =>
      ajax(method, url, data, headers),
    handleError(error?: unknown): void {
      throw error;
    },
  });
}

/** Saves one object of the class; fails with the save's Parse.Error. */
export async function saveParseObject(className: string, fields: Record<string, string>): Promise<void> {
  await new Parse.Object(className, fields).save();
}
