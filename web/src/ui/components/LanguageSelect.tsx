import { GlobeIcon } from "@radix-ui/react-icons";
import { Flex, Select } from "@radix-ui/themes";
import { useCallback, useState } from "react";
import { useTranslation } from "react-i18next";
import { productConfig } from "../../engine/config";
import { changeLanguage, currentLanguage, languageNames, languageTag, resolveLanguage } from "../catalogue";
import { usePageServices } from "../pageServices";

/** The welcome page's language menu: only the product's languages, whatever the current one is. */
export function LanguageSelect() {
  const { t, i18n } = useTranslation();
  const { sendParse } = usePageServices();
  const language = resolveLanguage(i18n.language);
  // The open list goes inside the page's main area, not after it, so that
  // assistive technology finds it among the rest of the page.
  const [mainArea, setMainArea] = useState<HTMLElement | null>(null);
  const findMainArea = useCallback((trigger: HTMLElement | null) => setMainArea(trigger?.closest("main") ?? null), []);
  return (
    <Select.Root
      value={language}
      onValueChange={(code) => {
        if (code === currentLanguage()) return;
        const picked = resolveLanguage(code);
        changeLanguage(picked);
        sendParse("SelectLanguage", { eventInfo: picked });
      }}
    >
      <Select.Trigger ref={findMainArea} variant="ghost" color="gray" className="language-trigger" aria-label={t("language")}>
        <Flex as="span" align="center" gap="1">
          <GlobeIcon aria-hidden />
          <span lang={languageTag(language)}>{languageNames[language]}</span>
        </Flex>
      </Select.Trigger>
      <Select.Content container={mainArea ?? undefined} position="popper" side="top" align="end" className="language-list">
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
