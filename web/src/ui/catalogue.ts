// The message catalogue: the installer's own texts in fourteen languages with
// the product's names and links merged on top, and the UI language choice.
import i18next, { type i18n, type Resource } from "i18next";
import { initReactI18next, useTranslation } from "react-i18next";
import { productConfig, productTables, type ProductLanguage } from "../engine/config";
import { de } from "./locales/de";
import { en, type Messages } from "./locales/en";
import { es } from "./locales/es";
import { fr } from "./locales/fr";
import { hk } from "./locales/hk";
import { it } from "./locales/it";
import { ja } from "./locales/ja";
import { ko } from "./locales/ko";
import { nl } from "./locales/nl";
import { pl } from "./locales/pl";
import { pt } from "./locales/pt";
import { ru } from "./locales/ru";
import { sv } from "./locales/sv";
import { tr } from "./locales/tr";

export const generalMessages = { en, de, fr, hk, ja, es, it, ko, nl, pl, pt, ru, sv, tr } satisfies Record<
  string,
  Messages
>;
export type CatalogueLanguage = keyof typeof generalMessages;

export const languageNames: Record<CatalogueLanguage, string> = {
  en: "English",
  ja: "日本語",
  hk: "繁体中文",
  de: "Deutsch",
  fr: "Français",
  ru: "Русский",
  es: "español",
  pl: "Polski",
  ko: "한국인",
  it: "Italiano",
  pt: "Português",
  nl: "Nederlands",
  tr: "Turkish",
  sv: "Svenska",
};

/**
 * The tag a screen reader understands for each catalogue code: "hk" is not a
 * language subtag, and its texts are Traditional Chinese.
 */
export function languageTag(code: CatalogueLanguage): string {
  return code === "hk" ? "zh-Hant" : code;
}

export const LANGUAGE_STORAGE_KEY = "lang";
const FALLBACK_LANGUAGE: CatalogueLanguage = "en";

function isCatalogueLanguage(code: string): code is CatalogueLanguage {
  return Object.hasOwn(generalMessages, code);
}

function isProductLanguage(code: string): code is ProductLanguage {
  return (productConfig.languages as readonly string[]).includes(code);
}

/** Maps any stored value or language tag onto one of the fourteen languages. */
export function resolveLanguage(value: string): CatalogueLanguage {
  if (isCatalogueLanguage(value)) return value;
  const hyphen = value.indexOf("-");
  if (hyphen > 0) {
    const primary = value.slice(0, hyphen);
    if (isCatalogueLanguage(primary)) return primary;
  }
  return FALLBACK_LANGUAGE;
}

/**
 * The language the pages start in: the stored choice, else a guess from the
 * web view's preferred tag. Every Chinese variant gets Traditional Chinese, the
 * only Chinese the product ships.
 */
export function startupLanguage(stored: string | null, preferredTag: string): CatalogueLanguage {
  if (stored) return resolveLanguage(stored);
  const tag = preferredTag.toLowerCase();
  if (tag.includes("zh")) return "hk";
  const guess = productConfig.languages.find((code) => tag.includes(code));
  return resolveLanguage(guess ?? FALLBACK_LANGUAGE);
}

/** Each language's texts with its product table on top; the further languages take the product keys from English. */
export function buildResources(): Resource {
  const resources: Resource = {};
  for (const [code, messages] of Object.entries(generalMessages)) {
    const product = isProductLanguage(code) ? productTables[code] : {};
    resources[code] = { translation: { ...messages, ...product } };
  }
  return resources;
}

function readStoredLanguage(): string | null {
  try {
    return localStorage.getItem(LANGUAGE_STORAGE_KEY);
  } catch {
    return null;
  }
}

export const catalogue: i18n = i18next.createInstance();

/** Builds the catalogue and picks the start-up language; the pages draw after this. */
export function setUpCatalogue(): void {
  const language = startupLanguage(readStoredLanguage(), navigator.language ?? "");
  void catalogue.use(initReactI18next).init({
    resources: buildResources(),
    lng: language,
    fallbackLng: FALLBACK_LANGUAGE,
    initAsync: false,
    keySeparator: false,
    nsSeparator: false,
    contextSeparator: "_",
    returnNull: false,
    // Texts reach React as text nodes, never as markup.
    interpolation: { escapeValue: false },
    react: { useSuspense: false },
  });
}

/** The current UI language code (one of the fourteen). */
export function currentLanguage(): CatalogueLanguage {
  const language = catalogue.language;
  return language && isCatalogueLanguage(language) ? language : FALLBACK_LANGUAGE;
}

/** Switches every text at once and keeps the choice for the next start. */
export function changeLanguage(code: CatalogueLanguage): void {
  void catalogue.changeLanguage(code);
  try {
    localStorage.setItem(LANGUAGE_STORAGE_KEY, code);
  } catch {
    // Without storage the choice simply lasts for this run.
  }
}

/** The current language's tag, for the `lang` of everything the pages draw (dialogs sit outside the page root). */
export function usePageLanguage(): string {
  const { i18n } = useTranslation();
  return languageTag(resolveLanguage(i18n.language));
}
