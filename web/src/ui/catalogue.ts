// The message catalogue: the installer's own texts in fourteen languages with
// the product's names and links merged on top, and the UI language choice.
import i18next, { type i18n, type Resource } from "i18next";
import { initReactI18next, useTranslation } from "react-i18next";
import { productConfig, productTables, type ProductLanguage } from "../engine/config";
import { en, type Messages } from "./locales/en";

type OtherLanguage = keyof typeof import("./locales/otherLanguages").otherMessages;
export type CatalogueLanguage = "en" | OtherLanguage;
export type GeneralMessages = Record<CatalogueLanguage, Messages>;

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
  return Object.hasOwn(languageNames, code);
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
export function buildResources(general: Partial<GeneralMessages>): Resource {
  const resources: Resource = {};
  for (const [code, messages] of Object.entries(general)) {
    const product = isProductLanguage(code) ? productTables[code] : {};
    resources[code] = { translation: { ...messages, ...product } };
  }
  return resources;
}

let otherLanguages: Promise<void> | undefined;
let otherLanguagesLoaded = false;

/** The fourteen languages' own texts; the thirteen besides English load on first use. */
export async function loadGeneralMessages(): Promise<GeneralMessages> {
  const { otherMessages } = await import("./locales/otherLanguages");
  return { en, ...otherMessages };
}

/** Adds the thirteen other languages to the catalogue (once); every later switch is immediate. */
export function loadOtherLanguages(): Promise<void> {
  otherLanguages ??= import("./locales/otherLanguages").then(({ otherMessages }) => {
    for (const [code, resource] of Object.entries(buildResources(otherMessages))) {
      catalogue.addResourceBundle(code, "translation", resource.translation);
    }
    otherLanguagesLoaded = true;
  });
  return otherLanguages;
}

function readStoredLanguage(): string | null {
  try {
    return localStorage.getItem(LANGUAGE_STORAGE_KEY);
  } catch {
    return null;
  }
}

export const catalogue: i18n = i18next.createInstance();

/**
 * Builds the catalogue and picks the start-up language; the pages draw once
 * it resolves. English is always at hand; a page in another language waits
 * for the other languages' texts, so it never draws in English first.
 */
export function setUpCatalogue(): Promise<void> {
  const language = startupLanguage(readStoredLanguage(), navigator.language ?? "");
  if (!catalogue.isInitialized) initCatalogue();
  if (language === FALLBACK_LANGUAGE) return Promise.resolve();
  return loadOtherLanguages().then(
    () => void catalogue.changeLanguage(language),
    (error: unknown) => console.warn("load languages", String(error)),
  );
}

function initCatalogue(): void {
  void catalogue.use(initReactI18next).init({
    resources: buildResources({ en }),
    lng: FALLBACK_LANGUAGE,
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
  if (code === FALLBACK_LANGUAGE || otherLanguagesLoaded) void catalogue.changeLanguage(code);
  else void loadOtherLanguages().then(() => catalogue.changeLanguage(code));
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
