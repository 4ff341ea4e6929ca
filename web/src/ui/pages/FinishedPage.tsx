import { Button, Flex, Heading, Text } from "@radix-ui/themes";
import { useEffect, useId, useRef } from "react";
import { useTranslation } from "react-i18next";
import finishedUrl from "../../../assets/finished.png";
import finishedUrl2x from "../../../assets/finished@2x.png";
import { DRAG_REGION_ATTRIBUTE } from "../../shell";
import { catalogue } from "../catalogue";
import { densitySources } from "../densitySources";
import { PAGE_HEADING_ID, useFocusOnEntry } from "../focusOnEntry";
import { usePageServices, type PageServices } from "../pageServices";

const dragRegion = { [DRAG_REGION_ATTRIBUTE]: "" };
export const START_NOW_DELAY_MS = 1000;

/** Hides the window, starts the product and quits; a failed start must not leave a hidden installer behind. */
async function startProductAndQuit({ engine, stores, sendParse, shell }: PageServices): Promise<void> {
  sendParse("OpenApp");
  try {
    await shell.window.hide();
  } catch (error) {
    console.warn("hide window", String(error));
  }
  try {
    await engine.open();
  } catch (error) {
    console.error("open app", String(error));
  }
  stores.quit.getState().quit();
}

export function FinishedPage() {
  const { t } = useTranslation();
  const services = usePageServices();
  const starting = useRef(false);
  // The end is heard as the focus lands on Start Now, with the page's two lines as its description.
  const startNow = useFocusOnEntry<HTMLButtonElement>();
  const welcomeId = useId();

  // Every close from this page, by the title bar or by Start Now, opens the thank-you page on its way out.
  const { shell } = services;
  useEffect(() => {
    if (!shell.inShell) return;
    return shell.window.onCloseRequested(() => {
      const url = catalogue.t("link_installed");
      void shell.opener.openUrl(url).catch((error: unknown) => console.warn("open link", url, String(error)));
    });
  }, [shell]);

  const onStartNow = () => {
    // Later clicks during the delay would start the product twice.
    if (starting.current) return;
    starting.current = true;
    setTimeout(() => void startProductAndQuit(services), START_NOW_DELAY_MS);
  };

  return (
    <Flex className="page finished-page" direction="column" align="center" justify="center" {...dragRegion}>
      <img
        className="finished-mark"
        src={finishedUrl}
        srcSet={densitySources(finishedUrl, finishedUrl2x)}
        width={175}
        height={120}
        alt=""
      />
      <Heading as="h1" size="4" weight="bold" id={PAGE_HEADING_ID} className="finished-heading">
        {t("install_complete")}
      </Heading>
      <Text as="div" size="2" id={welcomeId} className="finished-welcome">
        {t("hint_install_finished")}
      </Text>
      <Button
        ref={startNow}
        size="3"
        className="start-button"
        aria-describedby={`${PAGE_HEADING_ID} ${welcomeId}`}
        onClick={onStartNow}
      >
        {t("start_now")}
      </Button>
    </Flex>
  );
}
