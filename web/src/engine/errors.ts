import type { FailureKind } from "../shell/commands";
import { failureKind } from "../shell/failure";

/** The named stages of one installation, in the order they run. */
export type InstallStep = "none" | "info" | "download" | "verify_file" | "install" | "clean" | "installed";

/**
 * The text of any failure: an error's message, or its text form when it has
 * none; a native failure's message is the native side's words.
 */
export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message !== "" ? error.message : String(error);
  if (typeof error === "object" && error !== null && "message" in error) {
    const message = (error as { message: unknown }).message;
    if (typeof message === "string" && message !== "") return message;
  }
  return String(error);
}

/** The kind of a native failure, also through the engine's own errors that carry one. */
export function kindOf(error: unknown): FailureKind | undefined {
  if (error instanceof EngineError || error instanceof ReleaseTrustError) return error.kind;
  return failureKind(error);
}

export class EngineError extends Error {
  /** The kind of the native failure behind this one, when there was one. */
  readonly kind: FailureKind | undefined;

  constructor(message: string, kind?: FailureKind) {
    super(message);
    this.name = "EngineError";
    this.kind = kind;
  }

  /** "space" when the failure was a full disk, so the page can show its disk-space text. */
  getSystemError(): "space" | undefined {
    return this.kind === "diskFull" ? "space" : undefined;
  }
}

/**
 * A release description the native side would not trust: unsigned, signed by
 * another key or for another product, expired, or older than one already
 * installed. The user sees it as a failed integrity check.
 */
export class ReleaseTrustError extends Error {
  /** The native refusal's kind: a record that could not be written on a full disk is "diskFull". */
  readonly kind: FailureKind | undefined;

  constructor(message: string, kind?: FailureKind) {
    super(message);
    this.name = "ReleaseTrustError";
    this.kind = kind;
  }
}

export class InstallError extends EngineError {
  readonly step: InstallStep;
  /** The package or its release description failed a check of what it is. */
  readonly integrity: boolean;

  constructor(step: InstallStep, message: string, integrity = false, kind?: FailureKind) {
    super(message, kind);
    this.name = "InstallError";
    this.step = step;
    this.integrity = integrity;
  }

  override toString(): string {
    return `InstallError {step: ${this.step}, message: ${this.message}}`;
  }
}
