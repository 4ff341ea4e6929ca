import { act, render, screen } from "@testing-library/react";
import { Theme } from "@radix-ui/themes";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { productTables } from "../engine/config";
import type { DownloadProgress, InstallStep } from "../engine";
import { Carousel } from "./components/Carousel";
import { ProgressRegion } from "./components/ProgressRegion";
import { PageServicesContext } from "./pageServices";
import { PageRoot } from "./PageRoot";
import { resetPageTest, type TestPage } from "./testing/harness";

let page: TestPage;
beforeEach(async () => {
  page = await resetPageTest();
});
afterEach(() => vi.restoreAllMocks());

describe("progress region", () => {
  const message = (progressTotal: number, total: number, transferSpeed = 1536): DownloadProgress => ({
    progress: progressTotal,
    progressTotal,
    total,
    transferSpeed,
  });

  function bar() {
    const element = screen.getByRole("progressbar");
    return { state: element.getAttribute("data-state"), value: element.getAttribute("aria-valuenow") };
  }

  it.each([
    ["half of the download", "download", message(50, 100), { state: "loading", value: "50" }, "1.5 KB/s"],
    ["an eighth, rounded half up", "download", message(1, 8, 0), { state: "loading", value: "13" }, "0 B/s"],
    ["an undeclared total", "download", message(50, 0), { state: "indeterminate", value: null }, "1.5 KB/s"],
    ["more than declared", "download", message(150, 100), { state: "indeterminate", value: null }, "1.5 KB/s"],
    ["no message yet", "download", null, { state: "indeterminate", value: null }, "0 B/s"],
    ["verification", "verify_file", message(50, 100), { state: "indeterminate", value: null }, null],
  ] as const)("%s: bar %j, speed %j", (_name, step, progress, expectedBar, speed) => {
    page.render(<ProgressRegion step={step} progress={progress} />);
    expect(bar()).toEqual(expectedBar);
    const speedText = document.querySelector(".progress-speed")?.textContent ?? null;
    expect(speedText).toBe(speed);
  });

  it.each([
    ["info", "Retrieving installation info..."],
    ["download", "Downloading..."],
    ["verify_file", "Verifying file integrity..."],
    ["install", "Installing..."],
    ["clean", "Cleaning up..."],
  ] as [InstallStep, string][])("names step %j", (step, text) => {
    page.render(<ProgressRegion step={step} progress={null} />);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("tells assistive technology a new value at most once a second, and the last value in the end", () => {
    vi.useFakeTimers();
    try {
      const view = page.render(<ProgressRegion step="download" progress={message(10, 100)} />);
      const show = (progressTotal: number) =>
        view.rerender(
          <PageServicesContext value={page}>
            <Theme>
              <ProgressRegion step="download" progress={message(progressTotal, 100)} />
            </Theme>
          </PageServicesContext>,
        );
      const spoken = () => screen.getByRole("progressbar").getAttribute("aria-valuenow");
      expect(spoken()).toBe("10");
      act(() => vi.advanceTimersByTime(400));
      show(20);
      expect(spoken()).toBe("20");
      show(30);
      show(40);
      act(() => vi.advanceTimersByTime(999));
      expect(spoken()).toBe("20");
      act(() => vi.advanceTimersByTime(1));
      expect(spoken()).toBe("40");
      // The bar itself follows every message.
      show(50);
      expect(document.querySelector(".progress-bar")?.getAttribute("data-value")).toBe("50");
    } finally {
      vi.useRealTimers();
    }
  });

  it("writes the speed with the page language's decimal sign", async () => {
    page = await resetPageTest("de");
    page.render(<ProgressRegion step="download" progress={message(50, 100)} />);
    expect(document.querySelector(".progress-speed")?.textContent).toBe("1,5 KB/s");
  });
});

describe("carousel", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("shows slide 1, 2, 3 and 1 again every two seconds, and stops with the page", () => {
    const { unmount } = render(<Carousel />);
    const active = () => document.querySelector(".carousel-slide.active")?.getAttribute("data-slide");
    const seen = [active()];
    for (let tick = 0; tick < 3; tick += 1) {
      act(() => vi.advanceTimersByTime(1999));
      expect(active()).toBe(seen.at(-1));
      act(() => vi.advanceTimersByTime(1));
      seen.push(active());
    }
    expect(seen).toEqual(["1", "2", "3", "1"]);
    expect(screen.getByText("100% safe: no viruses, no malware.")).toBeTruthy();
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([
    // reduced motion asked for, presses of the pause button, slide after 6 s
    [false, 1, "1"],
    [false, 2, "1"],
    [true, 0, "1"],
    [true, 1, "1"],
  ])("with reduced motion %s and %i presses of its button it ends on slide %s at 6 s", (reduced, presses, slide) => {
    const systemAnswer = window.matchMedia;
    vi.spyOn(window, "matchMedia").mockImplementation((query) => ({ ...systemAnswer(query), matches: reduced }));
    render(<Carousel />);
    for (let press = 0; press < presses; press += 1) act(() => screen.getByRole("button").click());
    const playing = screen.getByRole("button").getAttribute("aria-label") === "Pause slideshow";
    expect(playing).toBe(reduced === (presses % 2 === 1));
    act(() => vi.advanceTimersByTime(6000));
    // Playing, 6 s turn three slides round to slide 1; standing still, it never moves.
    expect(document.querySelector(".carousel-slide.active")?.getAttribute("data-slide")).toBe(slide);
    act(() => vi.advanceTimersByTime(2000));
    expect(document.querySelector(".carousel-slide.active")?.getAttribute("data-slide")).toBe(playing ? "2" : "1");
  });
});

describe("welcome page", () => {
  it("keeps Install disabled while the agreement box is clear", async () => {
    page.render(<PageRoot />);
    const install = screen.getByRole("button", { name: "Install" });
    await userEvent.click(screen.getByRole("checkbox"));
    expect(install).toHaveProperty("disabled", true);
    await userEvent.click(install);
    expect(page.assertDiskSize).not.toHaveBeenCalled();
    await userEvent.click(screen.getByText("Privacy Policy", { exact: false }).parentElement!.parentElement!);
    expect(screen.getByRole("checkbox").getAttribute("data-state")).toBe("checked");
    expect(install).toHaveProperty("disabled", false);
  });

  it("opens the agreement links in the browser without toggling the box", async () => {
    page.render(<PageRoot />);
    await userEvent.click(screen.getByRole("link", { name: "License Agreement" }));
    await userEvent.click(screen.getByRole("link", { name: "Privacy Policy" }));
    expect(page.openedUrls()).toEqual([productTables.en.link_terms, productTables.en.link_privacy]);
    expect(page.sentEvents()).toEqual(["ClickLicenseAgreement", "ClickPrivacyPolicy"]);
    expect(screen.getByRole("checkbox").getAttribute("data-state")).toBe("checked");
  });

  it("stays put with the not-enough-space dialog when the disk check fails", async () => {
    page.assertDiskSize.mockResolvedValue(false);
    page.render(<PageRoot />);
    await userEvent.click(screen.getByRole("button", { name: "Install" }));
    expect(page.assertDiskSize).toHaveBeenCalledWith("/Applications");
    const dialog = await screen.findByRole("alertdialog", { name: "Not enough disk space" });
    expect(dialog.textContent).toContain("at least 500 MB of available space");
    await userEvent.click(screen.getByRole("button", { name: "OK" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(screen.getByRole("button", { name: "Install" })).toBeTruthy();
    expect(page.engine.installs).toHaveLength(0);
  });
});

describe("one installation through the pages", () => {
  async function startInstalling() {
    page.render(<PageRoot />);
    await userEvent.click(screen.getByRole("button", { name: "Install" }));
    await vi.waitFor(() => expect(page.engine.installs).toHaveLength(1));
  }

  it("hides the title bar while installing and offers Retry and Quit after a failure", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await startInstalling();
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
    act(() => page.engine.setStep("download"));
    expect(screen.getByText("Downloading...", { selector: ".progress-step" })).toBeTruthy();
    await act(async () => page.engine.installs[0].fail("download", "connection reset"));

    const dialog = await screen.findByRole("alertdialog");
    expect(dialog.textContent).toContain("Failed to download the installer.");
    expect(page.startFailureReport).toHaveBeenCalledTimes(1);
    await userEvent.keyboard("{Escape}");
    expect(screen.getByRole("alertdialog")).toBeTruthy();
    // Back at "none": the title bar and its close button return.
    expect(screen.getAllByRole("button", { name: "Close", hidden: true })).toHaveLength(1);

    await userEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(page.sentEvents().filter((event) => event === "StartInstall")).toHaveLength(2);
    await act(async () => page.engine.installs[1].fail("verify_file", "File validation failed, data inconsistent"));
    expect((await screen.findByRole("alertdialog")).textContent).toContain("File integrity check failed.");

    await userEvent.click(screen.getByRole("button", { name: "Quit" }));
    await vi.waitFor(() => expect(page.double.windowLog()).toEqual(["close", "destroy"]));
  });

  it("finishes, and Start Now opens the product after a second, then quits via the thank-you page", async () => {
    await startInstalling();
    await act(async () => page.engine.installs[0].succeed());
    expect(await screen.findByRole("heading", { level: 1, name: "Installation complete!" })).toBeTruthy();
    expect(screen.getByText("Welcome to Marlow Sonara")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Close" })).toHaveProperty("disabled", false);

    vi.useFakeTimers();
    try {
      await act(async () => screen.getByRole("button", { name: "Start Now" }).click());
      screen.getByRole("button", { name: "Start Now" }).click();
      await act(async () => vi.advanceTimersByTime(999));
      expect(page.sentEvents()).not.toContain("OpenApp");
      await act(async () => vi.advanceTimersByTime(1));
    } finally {
      vi.useRealTimers();
    }
    await vi.waitFor(() => expect(page.double.windowLog()).toEqual(["hide", "close", "destroy"]));
    expect(page.sentEvents()).toContain("OpenApp");
    expect(page.engine.open).toHaveBeenCalledTimes(1);
    expect(page.openedUrls()).toEqual([productTables.en.link_installed]);
  });

  it("quits anyway when the product cannot be opened, so no hidden installer stays behind", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    page.engine.open.mockRejectedValue("open failed: no such bundle");
    await startInstalling();
    await act(async () => page.engine.installs[0].succeed());
    await userEvent.click(await screen.findByRole("button", { name: "Start Now" }));
    await vi.waitFor(() => expect(page.double.windowLog()).toEqual(["hide", "close", "destroy"]), { timeout: 3000 });
    expect(console.error).toHaveBeenCalledWith("open app", "open failed: no such bundle");
  });
});

describe("test-server panel", () => {
  it("opens by itself when five Shift-clicks switch test mode on, and stores the typed server", async () => {
    page.render(<PageRoot />);
    expect(screen.queryByRole("button", { name: "Debug" })).toBeNull();
    const icon = document.querySelector(".welcome-icon")!;
    const user = userEvent.setup();
    await user.keyboard("{Shift>}");
    for (let click = 0; click < 5; click += 1) await user.click(icon);
    await user.keyboard("{/Shift}");

    const dialog = await screen.findByRole("alertdialog");
    expect(dialog.textContent).toContain("测试");
    expect(await screen.findByText("UserID: 5A1C-22F0-9B7E-4D10")).toBeTruthy();
    expect(screen.getByText(/UserID:/).className).toContain("selectable");
    await user.type(screen.getByPlaceholderText("测试服务器URL"), "http://127.0.0.1:8900/update");
    await user.click(screen.getByRole("button", { name: "确定" }));
    expect(localStorage.getItem("debug_server_url")).toBe("http://127.0.0.1:8900/update");
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(screen.getByRole("button", { name: "Debug" })).toBeTruthy();
  });

  it("hides its button once an installation runs", async () => {
    page = await resetPageTest("en", { debug_test: "true" });
    page.render(<PageRoot />);
    expect(screen.getByRole("button", { name: "Debug" })).toBeTruthy();
    act(() => page.engine.setStep("info"));
    expect(screen.queryByRole("button", { name: "Debug" })).toBeNull();
  });
});
