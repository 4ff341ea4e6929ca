// How a native call's failure reaches the page: its kind, for the page to
// answer, and the native side's words.

import { FAILURE_KINDS, type FailureKind } from "./commands";

/**
 * A native call's failure: `kind` is what the page may answer, the message the
 * native side's words. Its text form is those words alone, without a name
 * before them: they are what the user and the reports read.
 */
export class NativeFailure extends Error {
  readonly kind: FailureKind;

  constructor(kind: FailureKind, text: string) {
    super(text);
    this.name = "NativeFailure";
    this.kind = kind;
  }

  override toString(): string {
    return this.message;
  }
}

/** The kind of a native failure; undefined for any other error. */
export function failureKind(error: unknown): FailureKind | undefined {
  return error instanceof NativeFailure ? error.kind : undefined;
}

/** The failure an envelope's `err` describes; a kind the page does not know is plain. */
export function nativeFailure(err: unknown): NativeFailure {
  const { kind, text } = (typeof err === "object" && err !== null ? err : { text: err }) as {
    kind?: unknown;
    text?: unknown;
  };
  const known = FAILURE_KINDS.find((name) => name === kind) ?? "plain";
  return new NativeFailure(known, typeof text === "string" ? text : String(text));
}
