import { screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { productTables } from "../engine/config";
import {
  buildResources,
  catalogue,
  changeLanguage,
  currentLanguage,
  loadGeneralMessages,
  setUpCatalogue,
  startupLanguage,
} from "./catalogue";
import { formatSize } from "./formatSize";
import { en } from "./locales/en";
import { WelcomePage } from "./pages/WelcomePage";
import { resetPageTest, type TestPage } from "./testing/harness";

let page: TestPage;

const placeholders = (text: string) =>
  [...text.matchAll(/\{\{\w+\}\}|<\/?\d>|\$t\(\w+\)/g)].map(([part]) => part).sort();

const generalMessages = await loadGeneralMessages();

describe("message tables", () => {
  it("gives all fourteen languages the same keys, placeholders, numbered parts and nested names as English", () => {
    expect(Object.keys(generalMessages)).toHaveLength(14);
    for (const [code, messages] of Object.entries(generalMessages)) {
      expect(Object.keys(messages).sort(), code).toEqual(Object.keys(en).sort());
      for (const [key, text] of Object.entries(messages)) {
        expect(placeholders(text), `${code}.${key}`).toEqual(placeholders(en[key as keyof typeof en]));
      }
    }
  });

  it("translates the sentences of every other language rather than copying English", () => {
    for (const [code, messages] of Object.entries(generalMessages)) {
      if (code === "en") continue;
      for (const key of [
        "hint_quit_install",
        "hint_error_sapce",
        "hint_install_carousel_1",
        "hint_error_step_download",
      ] as const) {
        expect(messages[key], `${code}.${key}`).not.toBe(en[key]);
      }
    }
  });

  it("puts the product tables on top of the five product languages and leaves the others to English", () => {
    const resources = buildResources(generalMessages);
    expect(resources.de.translation).toMatchObject(productTables.de);
    expect(resources.hk.translation).toMatchObject({ install: "安裝", link_terms: productTables.hk.link_terms });
    expect(resources.es.translation).not.toHaveProperty("link_terms");
  });
});

describe("start-up language", () => {
  it.each([
    [null, "zh-CN", "hk"],
    [null, "zh-TW", "hk"],
    [null, "ZH-hant-HK", "hk"],
    [null, "fr-CA", "fr"],
    [null, "pt-BR", "en"],
    [null, "de-AT", "de"],
    [null, "ja", "ja"],
    [null, "", "en"],
    ["", "de-DE", "de"],
    ["ja", "de-DE", "ja"],
    ["ru", "en-US", "ru"],
    ["pt-BR", "en-US", "pt"],
    ["xx", "de-DE", "en"],
    ["RU", "de-DE", "en"],
  ])("stored %j with the preferred tag %j starts in %j", (stored, tag, expected) => {
    expect(startupLanguage(stored, tag)).toBe(expected);
  });

  it("has a stored language other than English in place, with its texts, once the catalogue is ready to draw", async () => {
    localStorage.setItem("lang", "ja");
    await setUpCatalogue();
    expect(currentLanguage()).toBe("ja");
    expect(catalogue.t("install")).toBe("インストール");
    expect(catalogue.t("link_terms")).toBe(productTables.ja.link_terms);
    localStorage.clear();
  });
});

describe("catalogue lookups", () => {
  beforeEach(async () => {
    page = await resetPageTest();
  });

  it("shows 500 MB in the English disk-space message and the product name in the welcome line", () => {
    expect(catalogue.t("hint_error_sapce_mb", { size: formatSize(524288000, 0) })).toBe(
      "Please ensure that the device has at least 500 MB of available space and the write permissions required for installation.",
    );
    expect(catalogue.t("hint_install_finished")).toBe("Welcome to Marlow Sonara");
    expect(catalogue.t("hint_installer_step", { context: "verify_file" })).toBe("Verifying file integrity...");
    expect(catalogue.t("no_such_key")).toBe("no_such_key");
  });

  it("resolves nested product names in languages without a product table", async () => {
    await catalogue.changeLanguage("ko");
    expect(catalogue.t("hint_install_finished")).toBe("Marlow Sonara에 오신 것을 환영합니다");
    expect(catalogue.t("link_terms")).toBe(productTables.en.link_terms);
  });

  it('stores a changed language under "lang"', () => {
    changeLanguage("ja");
    expect(currentLanguage()).toBe("ja");
    expect(localStorage.getItem("lang")).toBe("ja");
  });
});

describe("language selector", () => {
  beforeEach(async () => {
    page = await resetPageTest();
  });

  it("shows Russian texts with English product names, reads Русский and still offers the five", async () => {
    page = await resetPageTest("ru");
    page.render(<WelcomePage next={() => {}} />);
    expect(screen.getByRole("button", { name: "Установить" })).toBeTruthy();
    expect(screen.getByText("Sonalis")).toBeTruthy();
    const selector = screen.getByRole("combobox", { name: "Язык" });
    expect(selector.textContent).toBe("Русский");
    await userEvent.click(selector);
    const options = within(screen.getByRole("listbox")).getAllByRole("option");
    expect(options.map((option) => option.textContent)).toEqual([
      "English",
      "Deutsch",
      "Français",
      "繁体中文",
      "日本語",
    ]);
  });

  it("switches every text at once, remembers the choice and sends SelectLanguage", async () => {
    page.render(<WelcomePage next={() => {}} />);
    await userEvent.click(screen.getByRole("combobox", { name: "Language" }));
    await userEvent.click(screen.getByRole("option", { name: "Deutsch" }));
    expect(screen.getByRole("button", { name: "Installieren" })).toBeTruthy();
    expect(localStorage.getItem("lang")).toBe("de");
    expect(page.sendParse).toHaveBeenCalledWith("SelectLanguage", { eventInfo: "de" });
  });

  it("sends nothing when the current language is picked again", async () => {
    page.render(<WelcomePage next={() => {}} />);
    await userEvent.click(screen.getByRole("combobox", { name: "Language" }));
    await userEvent.click(screen.getByRole("option", { name: "English" }));
    expect(page.sentEvents()).not.toContain("SelectLanguage");
    expect(localStorage.getItem("lang")).toBeNull();
  });
});
