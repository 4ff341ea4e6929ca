// What keyboard and screen-reader users meet: every page and dialog through
// the accessibility checker in each language the selector offers, the Tab
// order, and the focus going into dialogs and back out.
import { readFileSync } from "node:fs";
import { act, fireEvent, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import axe from "axe-core";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { productConfig } from "../engine/config";
import { catalogue } from "./catalogue";
import { PageRoot } from "./PageRoot";
import { resetPageTest, type TestPage } from "./testing/harness";

// The document the pages are drawn into, as the window loads it.
beforeAll(() => {
  const page = new DOMParser().parseFromString(readFileSync("index.html", "utf8"), "text/html");
  document.documentElement.lang = page.documentElement.lang;
  document.title = page.title;
});
let page: TestPage;
beforeEach(async () => {
  page = await resetPageTest();
});
afterEach(() => vi.restoreAllMocks());

/** Runs axe-core over the whole document (dialogs live outside the page root). */
async function expectAccessible(what: string) {
  const results = await axe.run(document, {
    // jsdom lays nothing out and paints nothing, so contrast cannot be computed here.
    rules: { "color-contrast": { enabled: false } },
  });
  const violations = results.violations.flatMap((violation) =>
    violation.nodes.map((node) => `${violation.id}: ${node.target.join(" ")} (${node.failureSummary})`),
  );
  expect(violations, what).toEqual([]);
}

const installButton = () => document.querySelector<HTMLButtonElement>(".install-button")!;
const focused = () => document.activeElement;

describe.each(productConfig.languages)("in %s", (language) => {
  it("every page and dialog passes the accessibility checker", async () => {
    page = await resetPageTest(language);
    const user = userEvent.setup();
    page.render(<PageRoot />);
    await expectAccessible("welcome page");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe(catalogue.t("app_name_nodomain"));

    await user.click(screen.getByRole("combobox"));
    const list = await screen.findByRole("listbox");
    await expectAccessible("language list");
    // Behind the open list nothing takes the focus, and the page's heading stays readable.
    expect(installButton().closest("[inert]")).not.toBeNull();
    expect(document.querySelector(".title-bar")!.closest("[inert]")).not.toBeNull();
    expect(list.closest("[inert]")).toBeNull();
    const heading = screen.getByRole("heading", { level: 1 });
    expect(heading.closest("[inert], [aria-hidden='true']")).toBeNull();
    await user.keyboard("{Escape}");
    expect(document.querySelector("[inert]")).toBeNull();

    act(() => page.stores.quit.getState().setOpenQuitDialog(true));
    await screen.findByRole("alertdialog");
    await expectAccessible("quit confirmation");
    await user.keyboard("{Escape}");

    page.assertDiskSize.mockResolvedValueOnce(false);
    await user.click(installButton());
    await screen.findByRole("alertdialog");
    await screen.findByRole("alertdialog", { name: catalogue.t("no_space_title") });
    await expectAccessible("not-enough-space dialog");
    await user.keyboard("{Escape}");

    await user.click(installButton());
    await vi.waitFor(() => expect(page.engine.installs).toHaveLength(1));
    await act(async () => {
      page.engine.setStep("download");
      page.engine.sendProgress({ progress: 512, progressTotal: 512, total: 1024, transferSpeed: 1536 });
    });
    await expectAccessible("progress page, downloading");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe(catalogue.t("installing_title"));

    await act(async () => page.engine.installs[0].fail("download", "connection reset"));
    await screen.findByRole("alertdialog");
    await expectAccessible("installation-failed dialog");

    await user.keyboard("{Enter}");
    await vi.waitFor(() => expect(page.engine.installs).toHaveLength(2));
    await act(async () => page.engine.installs[1].succeed());
    await vi.waitFor(() => expect(document.querySelector(".finished-page")).not.toBeNull());
    await expectAccessible("finished page");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe(catalogue.t("install_complete"));
    // axe-core walks the whole document eight times here: slow, not stuck, on a busy machine.
  }, 180_000);
});

it("the test-server panel passes the accessibility checker", async () => {
  page = await resetPageTest("en", { debug_test: "true" });
  page.render(<PageRoot />);
  await userEvent.click(screen.getByRole("button", { name: "Debug" }));
  await screen.findByRole("alertdialog", { name: "测试" });
  await expectAccessible("test-server panel");
});

describe("names, roles and language", () => {
  it("names icon-only controls in the current language and marks the page root with it", async () => {
    page = await resetPageTest("hk");
    page.render(<PageRoot />);
    expect(screen.getByRole("button", { name: "關閉" })).toBeTruthy();
    expect(screen.getByRole("combobox", { name: "語言" })).toBeTruthy();
    expect(document.querySelector(".page-theme")!.getAttribute("lang")).toBe("zh-Hant");
    expect(document.documentElement.lang).toBe("zh-Hant");
    const before = [screen.getByRole("button", { name: "關閉" }), screen.getByRole("checkbox"), installButton()];

    await userEvent.click(screen.getByRole("combobox"));
    await userEvent.click(await screen.findByRole("option", { name: "Deutsch" }));
    expect(screen.getByRole("button", { name: "Schließen" })).toBeTruthy();
    expect(document.querySelector(".page-theme")!.getAttribute("lang")).toBe("de");
    expect(document.documentElement.lang).toBe("de");
    // New controls, which a screen reader reads afresh, and the focus stays on the selector.
    const after = [screen.getByRole("button", { name: "Schließen" }), screen.getByRole("checkbox"), installButton()];
    for (const [index, control] of after.entries()) expect(control.isConnected && control !== before[index]).toBe(true);
    await vi.waitFor(() => expect(focused()).toBe(screen.getByRole("combobox", { name: "Sprache" })));

    act(() => page.stores.quit.getState().setOpenQuitDialog(true));
    const dialog = await screen.findByRole("alertdialog", { name: "Installation beenden" });
    expect(dialog.getAttribute("lang")).toBe("de");
    expect(screen.getByRole("button", { name: "Schließen" })).toBeTruthy();
    await userEvent.keyboard("{Escape}");

    // Picked with Enter, the key goes no further: left to the web view it would press the new selector and reopen the list.
    screen.getByRole("combobox", { name: "Sprache" }).focus();
    await userEvent.keyboard("{Enter}");
    expect(fireEvent.keyDown(await screen.findByRole("option", { name: "English" }), { key: "Enter" })).toBe(false);
    await vi.waitFor(() => expect(focused()).toBe(screen.getByRole("combobox", { name: "Language" })));
  });

  it("gives the bar its value and the step as its name, and hides every picture", async () => {
    page.render(<PageRoot />);
    await userEvent.click(installButton());
    await vi.waitFor(() => expect(page.engine.installs).toHaveLength(1));
    await act(async () => {
      page.engine.setStep("download");
      page.engine.sendProgress({ progress: 256, progressTotal: 256, total: 1024, transferSpeed: 1536 });
    });
    const bar = screen.getByRole("progressbar", { name: "Downloading..." });
    expect(bar.getAttribute("aria-valuenow")).toBe("25");
    for (const picture of document.querySelectorAll("img")) expect(picture.getAttribute("alt")).toBe("");
  });
});

describe("following the installation", () => {
  const bar = () => screen.getByRole("progressbar");

  it("opens with the focus on the main area, named by the page's heading", () => {
    page.render(<PageRoot />);
    expect(focused()).toBe(screen.getByRole("main", { name: "Sonalis" }));
  });

  // Screen readers speak a focus move with the new name and description; a changed text they may not.
  it("moves the focus to a new bar named by each step, leaves it on a control the user chose, and lands on Start Now at the end", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    page.render(<PageRoot />);
    await userEvent.click(installButton());
    await vi.waitFor(() => expect(page.engine.installs).toHaveLength(1));

    await act(async () => page.engine.setStep("info"));
    expect(focused()).toBe(screen.getByRole("progressbar", { name: "Retrieving installation info..." }));
    const infoBar = bar();
    await act(async () => page.engine.setStep("download"));
    expect(focused()).toBe(screen.getByRole("progressbar", { name: "Downloading..." }));
    expect(bar()).not.toBe(infoBar);

    // A failure interrupts as an alert dialog; after Retry the focus is on the new first step's bar.
    await act(async () => page.engine.installs[0].fail("download", "connection reset"));
    await vi.waitFor(() => expect(focused()?.textContent).toBe("Retry"));
    await userEvent.keyboard("{Enter}");
    await vi.waitFor(() => expect(page.engine.installs).toHaveLength(2));
    await act(async () => page.engine.setStep("info"));
    await vi.waitFor(() =>
      expect(focused()).toBe(screen.getByRole("progressbar", { name: "Retrieving installation info..." })),
    );

    const pause = screen.getByRole("button", { name: "Pause slideshow" });
    pause.focus();
    await act(async () => page.engine.setStep("download"));
    expect(focused()).toBe(pause);

    await act(async () => page.engine.installs[1].succeed());
    await vi.waitFor(() => expect(focused()?.textContent).toBe("Start Now"));
    expect(
      screen.getByRole("button", { name: "Start Now", description: "Installation complete! Welcome to Marlow Sonara" }),
    ).toBe(focused());
  });
});

describe("keyboard", () => {
  it("tabs round the welcome page's controls in order, each a real control", async () => {
    page.render(<PageRoot />);
    const user = userEvent.setup();
    const stops: string[] = [];
    for (let press = 0; press < 8; press += 1) {
      await user.tab();
      const element = focused()!;
      stops.push(element.getAttribute("aria-label") ?? element.getAttribute("role") ?? element.textContent!);
    }
    // After the last control Tab goes round to the first, never to the document itself.
    expect(stops).toEqual([
      "Close",
      "checkbox",
      "License Agreement",
      "Privacy Policy",
      "Install",
      "Language",
      "Close",
      "checkbox",
    ]);
    await user.tab({ shift: true });
    await user.tab({ shift: true });
    expect(focused()?.getAttribute("aria-label")).toBe("Language");
  });

  // Keys typed through the X server reach the window's web view with Shift+Tab as key "Unidentified", code "Tab".
  const pressTab = (shiftKey: boolean) =>
    fireEvent.keyDown(focused() ?? document.body, { key: shiftKey ? "Unidentified" : "Tab", code: "Tab", shiftKey });
  const nameOf = (element: Element | null) => element?.getAttribute("aria-label") ?? element?.textContent;

  it("goes round the page and round an open dialog with the Tab key as the window's web view reports it", async () => {
    page.render(<PageRoot />);
    const closeDot = screen.getByRole("button", { name: "Close" });
    const cases: [HTMLElement, boolean, string][] = [
      [closeDot, true, "Language"],
      [screen.getByRole("combobox", { name: "Language" }), false, "Close"],
    ];
    for (const [from, shiftKey, to] of cases) {
      from.focus();
      expect(pressTab(shiftKey), `${nameOf(from)} lets the web view move on`).toBe(false);
      expect(nameOf(focused())).toBe(to);
    }
    // Inside the page the web view's own order is left alone.
    installButton().focus();
    expect(pressTab(true)).toBe(true);
    expect(focused()).toBe(installButton());

    act(() => page.stores.quit.getState().setOpenQuitDialog(true));
    const dialog = await screen.findByRole("alertdialog");
    await vi.waitFor(() => expect(nameOf(focused())).toBe("Continue"));
    const dialogClose = within(dialog).getByRole("button", { name: "Close" });
    dialogClose.focus();
    pressTab(true);
    expect(nameOf(focused())).toBe("Continue");
    pressTab(false);
    expect(focused()).toBe(dialogClose);
  });

  it("ticks the box with Space and installs with Return", async () => {
    page.render(<PageRoot />);
    const user = userEvent.setup();
    await user.tab();
    await user.tab();
    await user.keyboard(" ");
    expect(installButton().disabled).toBe(true);
    await user.keyboard(" ");
    installButton().focus();
    await user.keyboard("{Enter}");
    await vi.waitFor(() => expect(page.engine.installs).toHaveLength(1));
  });

  it("moves the focus into the quit confirmation, keeps it there, and gives it back on Escape", async () => {
    page.render(<PageRoot />);
    const user = userEvent.setup();
    await user.tab();
    const closeDot = focused();
    await user.keyboard("{Enter}");
    const dialog = await screen.findByRole("alertdialog", { name: "Exit Installation" });
    await vi.waitFor(() => expect(focused()?.textContent).toBe("Continue"));

    const stops = new Set<Element | null>();
    for (let press = 0; press < 4; press += 1) {
      await user.tab();
      stops.add(focused());
    }
    expect([...stops].every((element) => dialog.contains(element))).toBe(true);
    expect(stops.size).toBe(3);

    await user.keyboard("{Escape}");
    expect(screen.queryByRole("alertdialog")).toBeNull();
    await vi.waitFor(() => expect(focused()).toBe(closeDot));
    expect(page.sentEvents()).toEqual(["QuitDialogClickCnacel"]);
    expect(page.double.windowLog()).toEqual(["close"]);
  });

  it("offers Retry first after a failure, and Escape leaves the dialog open", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    page.render(<PageRoot />);
    await userEvent.click(installButton());
    await vi.waitFor(() => expect(page.engine.installs).toHaveLength(1));
    await act(async () => page.engine.installs[0].fail("info", "no release"));
    await screen.findByRole("alertdialog", { name: "Installation Failed" });
    await vi.waitFor(() => expect(focused()?.textContent).toBe("Retry"));
    await userEvent.keyboard("{Escape}");
    expect(screen.getByRole("alertdialog")).toBeTruthy();
    await userEvent.keyboard("{Enter}");
    await vi.waitFor(() => expect(page.engine.installs).toHaveLength(2));
    expect(page.double.windowLog()).toEqual([]);
  });
});
