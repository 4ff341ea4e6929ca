import { act, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { storedDebugServer, type InstallStep } from "../engine";
import { QuitDialog } from "./components/QuitDialog";
import { createDebugStore } from "./stores/debugStore";
import { resetPageTest, type TestPage } from "./testing/harness";

let page: TestPage;
beforeEach(async () => {
  page = await resetPageTest();
});

describe("close requests", () => {
  const installing: InstallStep[] = ["info", "download", "verify_file", "install", "clean"];

  it.each(installing.flatMap((step) => [false, true].map((quitting) => [step, quitting] as const)))(
    "at step %j (quitting %j) are refused silently with InstallingClickQuit",
    async (step, quitting) => {
      page.engine.setStep(step);
      if (quitting) page.stores.quit.getState().quit();
      page.double.calls.length = 0;
      await page.shell.window.close();
      expect(page.double.windowLog()).toEqual(["close"]);
      expect(page.sentEvents()).toContain("InstallingClickQuit");
      expect(page.stores.quit.getState().openQuitDialog).toBe(false);
    },
  );

  it.each([
    ["none", false, false, true],
    ["none", true, true, false],
    ["installed", false, true, false],
    ["installed", true, true, false],
  ] as const)(
    "at step %j (quitting %j): window closes %j, confirmation %j",
    async (step, quitting, closes, confirmation) => {
      page.engine.setStep(step);
      if (quitting) {
        // Quitting raises its own close request, which must go through.
        page.stores.quit.getState().quit();
        await vi.waitFor(() => expect(page.double.windowLog().length).toBeGreaterThan(1));
      } else {
        await page.shell.window.close();
      }
      // The handlers run after the request's answer; a request let through ends in destroy.
      await new Promise((settled) => setTimeout(settled, 0));
      await vi.waitFor(() => expect(page.double.windowLog()).toEqual(closes ? ["close", "destroy"] : ["close"]));
      expect(page.stores.quit.getState().openQuitDialog).toBe(confirmation);
      expect(page.sentEvents()).not.toContain("InstallingClickQuit");
    },
  );
});

describe("quit confirmation", () => {
  async function openConfirmation() {
    page.render(<QuitDialog />);
    await act(() => page.shell.window.close());
    expect(screen.getByRole("alertdialog")).toBeTruthy();
    page.double.calls.length = 0;
  }

  it.each([
    ["Continue", async () => userEvent.click(screen.getByRole("button", { name: "Continue" }))],
    ["the close button", async () => userEvent.click(screen.getByRole("button", { name: "Close" }))],
    ["Escape", async () => userEvent.keyboard("{Escape}")],
  ])("closed by %s keeps the window and sends QuitDialogClickCnacel", async (_how, closeIt) => {
    await openConfirmation();
    await closeIt();
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(page.stores.quit.getState().openQuitDialog).toBe(false);
    expect(page.sentEvents()).toEqual(["QuitDialogClickCnacel"]);
    expect(page.double.windowLog()).toEqual([]);
  });

  it("Quit sends both events and closes the window without asking again", async () => {
    await openConfirmation();
    await userEvent.click(screen.getByRole("button", { name: "Quit" }));
    expect(page.sentEvents()).toEqual(["QuitDialogClickQuit", "QuitDialogClickCnacel"]);
    await vi.waitFor(() => expect(page.double.windowLog()).toEqual(["close", "destroy"]));
    expect(page.stores.quit.getState().openQuitDialog).toBe(false);
  });
});

describe("five-click gesture", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const shiftClick = { shiftKey: true };
  const plainClick = { shiftKey: false };

  function clicks(events: ({ shiftKey: boolean } | number)[]): boolean {
    const store = createDebugStore({ debugServer: storedDebugServer(localStorage), reload: () => {} });
    for (const event of events) {
      if (typeof event === "number") vi.advanceTimersByTime(event);
      else store.getState().triggerOnClick(event);
    }
    return store.getState().debugTest;
  }

  it.each([
    ["five Shift-clicks", [shiftClick, shiftClick, shiftClick, shiftClick, shiftClick], true],
    [
      "five Shift-clicks 199 ms apart",
      [shiftClick, 199, shiftClick, 199, shiftClick, 199, shiftClick, 199, shiftClick],
      true,
    ],
    ["four Shift-clicks", [shiftClick, shiftClick, shiftClick, shiftClick], false],
    ["a pause over 200 ms before the fifth", [shiftClick, shiftClick, shiftClick, shiftClick, 201, shiftClick], false],
    ["a plain click before the fifth", [shiftClick, shiftClick, shiftClick, shiftClick, plainClick, shiftClick], false],
    [
      "a pause, then five more",
      [shiftClick, shiftClick, 300, shiftClick, shiftClick, shiftClick, shiftClick, shiftClick],
      true,
    ],
    [
      "a plain click, then five more",
      [shiftClick, plainClick, shiftClick, shiftClick, shiftClick, shiftClick, shiftClick],
      true,
    ],
  ])("%s → test mode %j", (_name, events, expected) => {
    expect(clicks(events)).toBe(expected);
  });

  it("keeps test mode and the test server in storage; leaving test mode reloads", () => {
    const reload = vi.fn();
    const store = createDebugStore({ debugServer: storedDebugServer(localStorage), reload });
    store.getState().setDebugTest(true);
    expect(localStorage.getItem("debug_test")).toBe("true");
    store.getState().setDebugServerUrl("http://127.0.0.1:8900/update");
    expect(localStorage.getItem("debug_server_url")).toBe("http://127.0.0.1:8900/update");
    expect(reload).toHaveBeenCalledTimes(1);
    expect(createDebugStore({ debugServer: storedDebugServer(localStorage) }).getState()).toMatchObject({
      debugTest: true,
      debugServerUrl: "http://127.0.0.1:8900/update",
    });
    store.getState().removeDebugTest();
    expect(localStorage.getItem("debug_test")).toBeNull();
    expect(localStorage.getItem("debug_server_url")).toBeNull();
    expect(reload).toHaveBeenCalledTimes(2);
  });

  it("is bound to the page store", () => {
    for (let click = 0; click < 5; click += 1) page.stores.debug.getState().triggerOnClick(shiftClick);
    expect(page.stores.debug.getState().debugTest).toBe(true);
  });
});
