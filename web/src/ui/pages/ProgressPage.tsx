import { Button, Flex } from "@radix-ui/themes";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";
import { DRAG_REGION_ATTRIBUTE } from "../../shell";
import { currentLanguage } from "../catalogue";
import { Carousel } from "../components/Carousel";
import { WarningIcon } from "../components/icons";
import { MessageDialog } from "../components/MessageDialog";
import { ProgressRegion } from "../components/ProgressRegion";
import { PAGE_HEADING_ID } from "../focusOnEntry";
import { usePageServices } from "../pageServices";
import { isInstalling } from "../stores/installerStore";
import { createInstallTask } from "../stores/installTask";

const dragRegion = { [DRAG_REGION_ATTRIBUTE]: "" };

export function ProgressPage({ next }: { next: () => void }) {
  const { t } = useTranslation();
  const { engine, stores, startFailureReport, sendParse } = usePageServices();
  const [task] = useState(() =>
    createInstallTask({
      engine,
      installerPath: () => stores.installer.getState().installerPath,
      language: currentLanguage,
      reportFailure: startFailureReport,
      sendParse,
    }),
  );
  const step = useStore(stores.installer, (state) => state.step);
  const error = useStore(task, (state) => state.error);
  const progress = useStore(task, (state) => state.progress);

  // The installation starts once per visit of this page.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void task.getState().install(next);
  }, [task, next]);

  return (
    <Flex className="page progress-page" direction="column" justify="end" {...dragRegion}>
      {/* The page's heading is for screen readers only: the pictures say it to the eye. The focus goes to the bar. */}
      <h1 id={PAGE_HEADING_ID} className="visually-hidden">
        {t("installing_title")}
      </h1>
      <Carousel />
      {isInstalling(step) && <ProgressRegion step={step} progress={progress} />}
      <MessageDialog
        open={error !== null}
        title={t("install_faild")}
        message={error ? t(error) : ""}
        icon={<WarningIcon />}
        escapeCloses={false}
        // Return retries; quitting takes a deliberate move to Quit.
        defaultButton="center"
        center={
          <Button className="dialog-button" onClick={() => void task.getState().install(next)}>
            {t("retry")}
          </Button>
        }
        right={
          <Button
            className="dialog-button"
            variant="outline"
            color="gray"
            onClick={() => stores.quit.getState().quit()}
          >
            {t("quit")}
          </Button>
        }
      />
    </Flex>
  );
}
