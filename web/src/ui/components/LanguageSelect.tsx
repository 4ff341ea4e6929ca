import { GlobeIcon } from "@radix-ui/react-icons";
import { Flex, Select } from "@radix-ui/themes";
import { type RefObject, useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { productConfig } from "../../engine/config";
import { changeLanguage, currentLanguage, languageNames, languageTag, resolveLanguage } from "../catalogue";
import { inertOutside } from "../inertOutside";
import { usePageServices } from "../pageServices";

interface LanguageSelectProps {
  /**
   * Set when a language is picked: the page draws its controls anew in the
   * new language, and the new selector takes the focus the old one had.
   */
  focusWhenDrawnRef: RefObject<boolean>;
}

/** The welcome page's language menu: only the product's languages, whatever the current one is. */
export function LanguageSelect({ focusWhenDrawnRef }: LanguageSelectProps) {
  const { t, i18n } = useTranslation();
  const { sendParse } = usePageServices();
  const language = resolveLanguage(i18n.language);
  // The open list goes inside the page's main area, not after it, so that
  // assistive technology finds it among the rest of the page.
  const [mainArea, setMainArea] = useState<HTMLElement | null>(null);
  const trigger = useRef<HTMLButtonElement | null>(null);
  const findMainArea = useCallback((element: HTMLButtonElement | null) => {
    trigger.current = element;
    setMainArea(element?.closest("main") ?? null);
  }, []);
  useEffect(() => {
    if (!focusWhenDrawnRef.current) return;
    focusWhenDrawnRef.current = false;
    trigger.current?.focus();
  }, [focusWhenDrawnRef]);
  // While the list is open the page behind it is out of reach, all but its
  // heading, which still says where the list belongs.
  const keepOnlyList = useCallback((list: HTMLDivElement | null) => {
    if (!list) return;
    const heading = list.closest("main")?.querySelector("h1");
    return inertOutside(heading ? [list, heading] : [list]);
  }, []);
  return (
    <Select.Root
      value={language}
      onValueChange={(code) => {
        if (code === currentLanguage()) return;
        const picked = resolveLanguage(code);
        focusWhenDrawnRef.current = true;
        changeLanguage(picked);
        sendParse("SelectLanguage", { eventInfo: picked });
      }}
    >
      <Select.Trigger
        ref={findMainArea}
        variant="ghost"
        color="gray"
        className="language-trigger"
        aria-label={t("language")}
      >
        <Flex as="span" align="center" gap="1">
          <GlobeIcon aria-hidden />
          <span lang={languageTag(language)}>{languageNames[language]}</span>
        </Flex>
      </Select.Trigger>
      <Select.Content
        ref={keepOnlyList}
        container={mainArea ?? undefined}
        position="popper"
        side="top"
        align="end"
        className="language-list"
        // The Enter that picks a language ends here: the web view turns an
        // Enter left to it into a click on whatever has the focus by then,
        // which is the selector drawn in the new language, and that click
        // would open the list again.
        onKeyDown={(event) => {
          if (event.key === "Enter") event.preventDefault();
        }}
      >
        {productConfig.languages.map((code) => (
          // Each name is in its own language, and is read out in it.
          <Select.Item key={code} value={code} lang={languageTag(code)}>
            {languageNames[code]}
          </Select.Item>
        ))}
      </Select.Content>
    </Select.Root>
  );
}
