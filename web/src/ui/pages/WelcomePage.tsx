import { Button, Flex, Heading } from "@radix-ui/themes";
import { Fragment, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";
import iconUrl from "../../../assets/icon.png";
import { MIN_INSTALL_SPACE } from "../../engine/systemInfo";
import { DRAG_REGION_ATTRIBUTE } from "../../shell";
import { usePageLanguage } from "../catalogue";
import { AgreementLine } from "../components/AgreementLine";
import { WarningIcon } from "../components/icons";
import { LanguageSelect } from "../components/LanguageSelect";
import { MessageDialog } from "../components/MessageDialog";
import { formatSize } from "../formatSize";
import { PAGE_HEADING_ID } from "../focusOnEntry";
import { usePageServices } from "../pageServices";

const dragRegion = { [DRAG_REGION_ATTRIBUTE]: "" };
// Kept readable by the kit while its language list hides the rest of the page.
const stayReadable = { "data-radix-aria-hidden-exclude": "" };

export function WelcomePage({ next }: { next: () => void }) {
  const { t } = useTranslation();
  const language = usePageLanguage();
  const { stores, assertDiskSize } = usePageServices();
  const installerPath = useStore(stores.installer, (state) => state.installerPath);
  const [agreed, setAgreed] = useState(true);
  const [noSpace, setNoSpace] = useState(false);
  const selectorTakesFocus = useRef(false);

  const onInstall = async () => {
    if (await assertDiskSize(installerPath)) next();
    else setNoSpace(true);
  };

  return (
    <Flex className="page welcome-page" direction="column" align="center" {...dragRegion}>
      {/* Drawn anew in a new language: a screen reader keeps the names of the controls it has read. */}
      <Fragment key={language}>
        <img
          className="welcome-icon"
          src={iconUrl}
          width={80}
          height={80}
          alt=""
          onClick={(event) => stores.debug.getState().triggerOnClick(event)}
        />
        <Heading as="h1" size="4" weight="bold" id={PAGE_HEADING_ID} className="welcome-name" {...stayReadable}>
          {t("app_name_nodomain")}
        </Heading>
        {/* Agreeing comes before installing in the Tab order; the stylesheet still draws the button above the sentence. */}
        <AgreementLine agreed={agreed} onAgreedChange={setAgreed} />
        <Button size="3" className="install-button" disabled={!agreed} onClick={() => void onInstall()}>
          {t("install")}
        </Button>
        <Flex className="welcome-bottom" justify="between" align="end">
          <span />
          <LanguageSelect focusWhenDrawnRef={selectorTakesFocus} />
        </Flex>
      </Fragment>
      <MessageDialog
        open={noSpace}
        onOpenChange={setNoSpace}
        // Named by what is wrong, not by the button that led here.
        title={t("no_space_title")}
        message={t("hint_error_sapce_mb", { size: formatSize(MIN_INSTALL_SPACE, 0, language) })}
        icon={<WarningIcon />}
        right={<Button className="dialog-button">{t("ok")}</Button>}
      />
    </Flex>
  );
}
