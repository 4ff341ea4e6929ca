import { Flex, Progress, Text } from "@radix-ui/themes";
import { useId } from "react";
import { useTranslation } from "react-i18next";
import type { DownloadProgress, InstallStep } from "../../engine";
import { DRAG_REGION_ATTRIBUTE } from "../../shell";
import { formatSpeed } from "../formatSize";
import { LightningIcon } from "./icons";

const dragRegion = { [DRAG_REGION_ATTRIBUTE]: "" };

/** The whole percentage of a download, or null when the bar cannot show one. */
export function downloadPercent(step: InstallStep, progress: DownloadProgress | null): number | null {
  if (step !== "download" || !progress) return null;
  const percent = Math.round((progress.progressTotal / progress.total) * 100);
  return Number.isFinite(percent) && percent >= 0 && percent <= 100 ? percent : null;
}

interface ProgressRegionProps {
  step: InstallStep;
  progress: DownloadProgress | null;
}

export function ProgressRegion({ step, progress }: ProgressRegionProps) {
  const { t } = useTranslation();
  const stepTextId = useId();
  const percent = downloadPercent(step, progress);
  return (
    <div className="progress-region" {...dragRegion}>
      {/* A new bar for every step, so each indeterminate phase starts growing afresh. */}
      <Progress
        key={step}
        size="3"
        className="progress-bar"
        duration="5s"
        aria-labelledby={stepTextId}
        {...(percent === null ? {} : { value: percent })}
      />
      {/* What is read out lives in the window's status region, at a pace one can listen to. */}
      <Flex justify="between" align="center" gap="3">
        <Text size="2" className="progress-step" id={stepTextId}>
          {t("hint_installer_step", { context: step })}
        </Text>
        {step === "download" && (
          <Text size="2" className="progress-speed">
            <LightningIcon />
            {formatSpeed(progress?.transferSpeed ?? 0)}
          </Text>
        )}
      </Flex>
    </div>
  );
}
