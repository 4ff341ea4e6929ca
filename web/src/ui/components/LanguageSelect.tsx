import { GlobeIcon } from "@radix-ui/react-icons";
import { Flex, Select } from "@radix-ui/themes";
import { useTranslation } from "react-i18next";
import { productConfig } from "../../engine/config";
import { sendParse } from "../../telemetry/events";
import { changeLanguage, currentLanguage, languageNames, resolveLanguage } from "../catalogue";

/** The welcome page's language menu: only the product's languages, whatever the current one is. */
export function LanguageSelect() {
  const { i18n } = useTranslation();
  const language = resolveLanguage(i18n.language);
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
      <Select.Trigger variant="ghost" color="gray" className="language-trigger" aria-label="Language">
        <Flex as="span" align="center" gap="1">
          <GlobeIcon />
          {languageNames[language]}
        </Flex>
      </Select.Trigger>
      <Select.Content position="popper" side="top" align="end" className="language-list">
        {productConfig.languages.map((code) => (
          <Select.Item key={code} value={code}>
            {languageNames[code]}
          </Select.Item>
        ))}
      </Select.Content>
    </Select.Root>
  );
}
