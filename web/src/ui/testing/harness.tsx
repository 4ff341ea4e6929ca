// Common set-up of the page tests; each test file declares the module mocks
// (they are hoisted per file) and calls `resetPageTest` before each test.
import { Theme } from "@radix-ui/themes";
import { cleanup, render } from "@testing-library/react";
import type { ReactElement } from "react";
import { installerEngine } from "../../engine";
import { catalogue, loadOtherLanguages, setUpCatalogue } from "../catalogue";
import { createStores } from "../stores";
import type { FakeEngine } from "./fakeEngine";
import { resetFakeShell } from "./fakeShell";
import { assertDiskSize, sendInstallerFailLog, sendParse } from "./mocks";

export const engine = installerEngine as unknown as FakeEngine;

// jsdom lacks the pointer-capture and scrolling calls the select list makes.
Element.prototype.hasPointerCapture ??= () => false;
Element.prototype.releasePointerCapture ??= () => {};
Element.prototype.scrollIntoView ??= () => {};

let catalogueReady = false;

/** A clean page: fresh stores (reading `stored` from local storage), English, no recorded calls. */
export async function resetPageTest(language = "en", stored: Record<string, string> = {}): Promise<void> {
  cleanup();
  localStorage.clear();
  for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
  resetFakeShell();
  engine.reset();
  sendParse.mockClear();
  sendInstallerFailLog.mockClear();
  assertDiskSize.mockReset();
  assertDiskSize.mockImplementation(async () => true);
  if (!catalogueReady) {
    await setUpCatalogue();
    await loadOtherLanguages();
    catalogueReady = true;
  }
  await catalogue.changeLanguage(language);
  createStores();
}

/** Renders inside the kit's theme, as the page root does. */
export function renderInTheme(ui: ReactElement) {
  return render(<Theme>{ui}</Theme>);
}
