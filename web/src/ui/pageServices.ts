// What the pages work with, built once at the page's start and handed to
// every component through React context: the shell's window and opener, the
// engine, the stores and the calls into telemetry and the disk check. A test hands in its own.
import { createContext, useContext } from "react";
import type { InstallerEngine } from "../engine";
import type { Opener, ShellWindow } from "../shell";
import type { UsageEventSender } from "../telemetry/events";
import type { PageStores } from "./stores";

/** What the pages use of the installer engine. */
export type PageEngine = Pick<
  InstallerEngine,
  "step" | "defaultInstallerPath" | "setOnInstallerStep" | "setOnInited" | "installer" | "open"
>;

/** What the pages reach of the shell: its window and the system's opener. */
export interface PageShell {
  /** False outside the installer window: there is no window to close or show. */
  readonly inShell: boolean;
  readonly window: ShellWindow;
  readonly opener: Opener;
}

export interface PageServices {
  shell: PageShell;
  engine: PageEngine;
  stores: PageStores;
  sendParse: UsageEventSender;
  /** Starts the failure report of a failed installation (sent once per run) without waiting for it. */
  startFailureReport: () => void;
  /** The machine user id; never fails (a fallback when it cannot be had). */
  loadMachineUid: () => Promise<string>;
  /** Whether the disk holding `folder` has room for the product. Never fails. */
  assertDiskSize: (folder: string) => Promise<boolean>;
}

export const PageServicesContext = createContext<PageServices | null>(null);

export function usePageServices(): PageServices {
  const services = useContext(PageServicesContext);
  if (services === null) throw new Error("the pages are drawn without their services");
  return services;
}
