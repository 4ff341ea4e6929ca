import { Cross2Icon } from "@radix-ui/react-icons";
import { Flex, Text } from "@radix-ui/themes";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";
import { DRAG_REGION_ATTRIBUTE } from "../../shell";
import { usePageServices } from "../pageServices";
import { isInstalling } from "../stores/installerStore";
import { Logo } from "./icons";

const dragRegion = { [DRAG_REGION_ATTRIBUTE]: "" };

/** The page's own title bar: the window's only visible close button, and the brand. */
export function TitleBar() {
  const { t } = useTranslation();
  const { stores, shell } = usePageServices();
  const step = useStore(stores.installer, (state) => state.step);
  return (
    <Flex as="div" className="title-bar" align="center" justify="between" {...dragRegion}>
      <button
        type="button"
        className="window-close"
        aria-label={t("close")}
        disabled={isInstalling(step)}
        onClick={() => void shell.window.close()}
      >
        <Cross2Icon aria-hidden />
      </button>
      <Text as="div" size="3" className="title-bar-brand">
        <Logo className="title-bar-logo" />
        <Text size="2" weight="bold" className="title-bar-name">
          {t("app_domain")}
        </Text>
      </Text>
      <div className="title-bar-balance" />
    </Flex>
  );
}
