// Common set-up of the page tests: each test builds its own page (a fake
// engine, fresh stores over it, recorded calls into telemetry and the disk
// check, and a shell over the shell double) with `resetPageTest` and draws
// with its `render`.
import { Theme } from "@radix-ui/themes";
import { cleanup, render } from "@testing-library/react";
import type { ReactElement } from "react";
import { vi, type Mock } from "vitest";
import type { UsageEventSender } from "../../telemetry/events";
import { storedDebugServer } from "../../engine";
import { catalogue, loadOtherLanguages, setUpCatalogue } from "../catalogue";
import { PageServicesContext, type PageServices } from "../pageServices";
import { createPageStores } from "../stores";
import { FakeEngine } from "./fakeEngine";
import { createShellDouble, type ShellDouble } from "../../shell/testing/shellDouble";

export const TEST_MACHINE_UID = "5A1C-22F0-9B7E-4D10";

export interface TestPage extends PageServices {
  /** The native side this page's shell talks to. */
  double: ShellDouble;
  /** The links handed to the system's opener, in order. */
  openedUrls(): string[];
  engine: FakeEngine;
  sendParse: Mock<UsageEventSender>;
  startFailureReport: Mock<() => void>;
  assertDiskSize: Mock<(folder: string) => Promise<boolean>>;
  /** The names of the usage events sent so far, in order. */
  sentEvents(): string[];
  /** Renders inside the kit's theme with this page's services, as the page root does. */
  render(ui: ReactElement): ReturnType<typeof render>;
}

// jsdom lacks the pointer-capture and scrolling calls the select list makes.
Element.prototype.hasPointerCapture ??= () => false;
Element.prototype.releasePointerCapture ??= () => {};
Element.prototype.scrollIntoView ??= () => {};

let catalogueReady = false;

function newTestPage(): TestPage {
  const engine = new FakeEngine();
  const sendParse = vi.fn<UsageEventSender>();
  const double = createShellDouble();
  const page: TestPage = {
    double,
    openedUrls: () => double.argsOf("plugin:opener|open_url").map(({ url }) => url),
    shell: double.shell,
    engine,
    stores: createPageStores({ engine, sendParse, shell: double.shell, debugServer: storedDebugServer() }),
    sendParse,
    startFailureReport: vi.fn<() => void>(),
    loadMachineUid: async () => TEST_MACHINE_UID,
    assertDiskSize: vi.fn<(folder: string) => Promise<boolean>>(async () => true),
    sentEvents: () => sendParse.mock.calls.map(([event]) => event),
    render: (ui) =>
      render(
        <PageServicesContext value={page}>
          <Theme>{ui}</Theme>
        </PageServicesContext>,
      ),
  };
  return page;
}

/** A clean page: a fresh engine and stores (reading `stored` from local storage), English, no recorded calls. */
export async function resetPageTest(language = "en", stored: Record<string, string> = {}): Promise<TestPage> {
  cleanup();
  localStorage.clear();
  for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
  if (!catalogueReady) {
    await setUpCatalogue();
    await loadOtherLanguages();
    catalogueReady = true;
  }
  await catalogue.changeLanguage(language);
  return newTestPage();
}
