// A stand-in for the installer engine in page tests: the step machine and its
// listeners, with installations the test resolves or fails by hand.
import { vi } from "vitest";
import type { DownloadProgress, InstallerRequest, InstallStep } from "../../engine";
import type { FailureKind } from "../../shell/commands";
import { InstallError } from "../../engine/errors";

interface PendingInstall {
  request: InstallerRequest;
  succeed(): void;
  fail(step: InstallStep, message: string, integrity?: boolean, kind?: FailureKind): void;
}

export class FakeEngine {
  step: InstallStep = "none";
  readonly defaultInstallerPath = "/Applications";
  installs: PendingInstall[] = [];
  readonly open = vi.fn<() => Promise<void>>(async () => {});
  private stepListener: (step: InstallStep) => void = () => {};
  private initedListener: () => void = () => {};

  setOnInstallerStep(listener: (step: InstallStep) => void): void {
    this.stepListener = listener;
  }

  setOnInited(listener: () => void): void {
    this.initedListener = listener;
  }

  completeInit(): void {
    this.initedListener();
  }

  setStep(step: InstallStep): void {
    this.step = step;
    this.stepListener(step);
  }

  sendProgress(progress: DownloadProgress): void {
    this.installs.at(-1)?.request.downloadProgress?.(progress);
  }

  installer(request: InstallerRequest): Promise<void> {
    return new Promise((resolve, reject) => {
      this.setStep("info");
      this.installs.push({
        request,
        succeed: () => {
          this.setStep("installed");
          resolve();
        },
        fail: (step, message, integrity, kind) => {
          this.setStep("none");
          reject(new InstallError(step, message, integrity, kind));
        },
      });
    });
  }
}
