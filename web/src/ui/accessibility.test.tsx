// What keyboard and screen-reader users meet: every page and dialog through
// the accessibility checker in each language the selector offers, the Tab
// order, and the focus going into dialogs and back out.
import { readFileSync } from "node:fs";
import { act, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import axe from "axe-core";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { productConfig } from "../engine/config";
import { catalogue } from "./catalogue";
import { PageRoot } from "./PageRoot";
import { windowLog } from "./testing/fakeShell";
import { resetPageTest, type TestPage } from "./testing/harness";

vi.mock("../shell", async () => (await import("./testing/fakeShell")).fakeShellModule);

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
    await screen.findByRole("listbox");
    await expectAccessible("language list");
    await user.keyboard("{Escape}");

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
    expect(document.documentElement.lang).toBe("en");

    await userEvent.click(screen.getByRole("combobox"));
    await userEvent.click(await screen.findByRole("option", { name: "Deutsch" }));
    expect(screen.getByRole("button", { name: "Schließen" })).toBeTruthy();
    expect(document.querySelector(".page-theme")!.getAttribute("lang")).toBe("de");

    act(() => page.stores.quit.getState().setOpenQuitDialog(true));
    const dialog = await screen.findByRole("alertdialog", { name: "Installation beenden" });
    expect(dialog.getAttribute("lang")).toBe("de");
    expect(screen.getByRole("button", { name: "Schließen" })).toBeTruthy();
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
  const progress = (transferSpeed: number) => ({ progress: 1, progressTotal: 1, total: 4, transferSpeed });

  it("says each step at once, the speed at most every five seconds, clears on failure and says the end, in one field", async () => {
    let now = 1_000_000;
    vi.spyOn(Date, "now").mockImplementation(() => now);
    vi.spyOn(console, "error").mockImplementation(() => {});
    page.render(<PageRoot />);
    const status = screen.getByRole("status");
    const field = within(status).getByRole("textbox", { name: "Marlow Sonara" }) as HTMLInputElement;
    const said = () => field.value;
    expect(field.readOnly).toBe(true);
    expect(field.tabIndex).toBe(-1);
    await userEvent.click(installButton());
    await vi.waitFor(() => expect(page.engine.installs).toHaveLength(1));

    await act(async () => page.engine.setStep("info"));
    expect(said()).toBe("Retrieving installation info...");
    await act(async () => page.engine.setStep("download"));
    expect(said()).toBe("Downloading...");
    now += 4999;
    await act(async () => page.engine.sendProgress(progress(1536)));
    expect(said()).toBe("Downloading...");
    now += 1;
    await act(async () => page.engine.sendProgress(progress(3072)));
    expect(said()).toBe("Downloading... 3.0 KB/s");
    now += 100;
    await act(async () => page.engine.sendProgress(progress(4096)));
    expect(said()).toBe("Downloading... 3.0 KB/s");
    await act(async () => page.engine.setStep("verify_file"));
    expect(said()).toBe("Verifying file integrity...");

    // The same first step after a retry is heard again.
    await act(async () => page.engine.installs[0].fail("verify_file", "digest"));
    expect(said()).toBe("");
    await userEvent.click(await screen.findByRole("button", { name: "Retry" }));
    await vi.waitFor(() => expect(page.engine.installs).toHaveLength(2));
    await act(async () => page.engine.setStep("info"));
    expect(said()).toBe("Retrieving installation info...");

    await act(async () => page.engine.installs[1].succeed());
    await vi.waitFor(() => expect(said()).toBe("Installation complete!"));
    expect(screen.getByRole("status")).toBe(status);
    expect(within(status).getByRole("textbox")).toBe(field);
  });

  it("moves the focus to each new page's heading", async () => {
    page.render(<PageRoot />);
    await userEvent.click(installButton());
    await vi.waitFor(() => expect(focused()?.textContent).toBe("Installing Marlow Sonara"));
    expect(focused()?.tagName).toBe("H1");
    await vi.waitFor(() => expect(page.engine.installs).toHaveLength(1));
    await act(async () => page.engine.installs[0].succeed());
    await vi.waitFor(() => expect(focused()?.textContent).toBe("Installation complete!"));
    expect(focused()?.tagName).toBe("H1");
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
    expect(stops).toEqual(["Close", "checkbox", "License Agreement", "Privacy Policy", "Install", "Language", "Close", "checkbox"]);
    await user.tab({ shift: true });
    await user.tab({ shift: true });
    expect(focused()?.getAttribute("aria-label")).toBe("Language");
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
    expect(windowLog).toEqual(["close-requested"]);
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
    expect(windowLog).toEqual([]);
  });
});
