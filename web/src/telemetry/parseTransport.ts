// How the analytics client's requests travel: one POST through the web view's
// own networking, repeated with the client's back-off while no answer comes or
// the server answers 5xx, and every failure turned into a Parse.Error whose
// text form is "ParseError: <code> <message>".
import Parse from "parse";

const ATTEMPT_LIMIT = 5;
const NO_ANSWER = "Unable to connect to the Parse API";

interface Answer {
  status: number;
  text: string;
}

export interface AjaxResult {
  status: number;
  response: unknown;
}

/** A Parse.Error with whatever code the server gave, even a missing one. */
function parseError(code: unknown, message: string): Parse.Error {
  return new Parse.Error(code as number, message);
}

async function sendOnce(
  method: string,
  url: string,
  body: string | undefined,
  headers: Record<string, string>,
): Promise<Answer | undefined> {
  try {
    const response = await fetch(url, { method, headers, body });
    return { status: response.status, text: await response.text() };
  } catch {
    return undefined;
  }
}

function waitBeforeAttempt(attemptsMade: number): Promise<void> {
  const delay = Math.round(Math.random() * 125 * 2 ** attemptsMade);
  return new Promise((resolve) => setTimeout(resolve, delay));
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function decode(answer: Answer): unknown {
  // The installer reads nothing of a saved object's answer, and the client
  // fails on one it cannot take as an object: any 2xx is a save that worked,
  // handed on as an empty answer. Reading it as a failure would save the same
  // event again on the backup.
  if (answer.status >= 200 && answer.status < 300) return {};
  let body: unknown;
  try {
    body = JSON.parse(answer.text);
  } catch {
    throw parseError(Parse.Error.INVALID_JSON, `Received an error with invalid JSON from Parse: ${answer.text}`);
  }
  if (isRecord(body) && (body.code !== undefined || body.error !== undefined)) {
    throw parseError(body.code, String(body.error ?? ""));
  }
  throw parseError(Parse.Error.CONNECTION_FAILED, `XMLHttpRequest failed: ${answer.text}`);
}

/** One request with the client's retries; any 2xx resolves with an empty answer, anything else fails with a Parse.Error. */
export async function ajax(
  method: string,
  url: string,
  body?: string,
  headers: Record<string, string> = {},
): Promise<AjaxResult> {
  const requestHeaders = { "Content-Type": "text/plain", ...headers };
  for (let attemptsMade = 1; ; attemptsMade += 1) {
    const answer = await sendOnce(method, url, body, requestHeaders);
    const worthRepeating = answer === undefined || answer.status >= 500;
    if (worthRepeating && attemptsMade < ATTEMPT_LIMIT) {
      await waitBeforeAttempt(attemptsMade);
      continue;
    }
    if (answer === undefined) {
      throw parseError(Parse.Error.CONNECTION_FAILED, `XMLHttpRequest failed: ${JSON.stringify(NO_ANSWER)}`);
    }
    return { status: answer.status, response: decode(answer) };
  }
}

/** The endpoint followed by exactly one "/" and the REST path. */
export function restUrl(endpoint: string, path: string): string {
  return `${endpoint.replace(/\/$/, "")}/${path.replace(/^\//, "")}`;
}
