import { NATIVE_TEXTS } from "../shell/commands";

/** The named stages of one installation, in the order they run. */
export type InstallStep = "none" | "info" | "download" | "verify_file" | "install" | "clean" | "installed";


/**
 * The text of any failure: an error's message, or its text form when it has
 * none. Native commands reject with a bare string, which is both.
 */
export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message !== "" ? error.message : String(error);
  if (typeof error === "object" && error !== null && "message" in error) {
    const message = (error as { message: unknown }).message;
    if (typeof message === "string" && message !== "") return message;
  }
  return String(error);
}

export class EngineError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "EngineError";
  }

  /** "space" when the failure was a full disk, so the page can show its disk-space text. */
  getSystemError(): "space" | undefined {
    return this.message.includes(NATIVE_TEXTS.diskFull) ? "space" : undefined;
  }
}

/**
 * A release description the native side would not trust: unsigned, signed by
 * another key or for another product, expired, or older than one already
 * installed. The user sees it as a failed integrity check.
 */
export class ReleaseTrustError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "ReleaseTrustError";
  }
}

export class InstallError extends EngineError {
  readonly step: InstallStep;
  /** The package or its release description failed a check of what it is. */
  readonly integrity: boolean;

  constructor(step: InstallStep, message: string, integrity = false) {
    super(message);
    this.name = "InstallError";
    this.step = step;
    this.integrity = integrity;
  }

  override toString(): string {
    return `InstallError {step: ${this.step}, message: ${this.message}}`;
  }
}
