import { Flex, Progress, Text } from "@radix-ui/themes";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { DownloadProgress, InstallStep } from "../../engine";
import { DRAG_REGION_ATTRIBUTE } from "../../shell";
import { usePageLanguage } from "../catalogue";
import { FOCUS_HOME } from "../focusOnEntry";
import { formatSpeed } from "../formatSize";
import { LightningIcon } from "./icons";

const dragRegion = { [DRAG_REGION_ATTRIBUTE]: "" };

// A screen reader that follows the bar hears a value it can take in, not
// the ten changes a second the download delivers.
export const SPOKEN_VALUE_INTERVAL_MS = 1000;

/** The whole percentage of a download, or null when the bar cannot show one. */
export function downloadPercent(step: InstallStep, progress: DownloadProgress | null): number | null {
  if (step !== "download" || !progress) return null;
  const percent = Math.round((progress.progressTotal / progress.total) * 100);
  return Number.isFinite(percent) && percent >= 0 && percent <= 100 ? percent : null;
}

/** `value`, but changing at most once per `intervalMs`; the last change always comes through. */
export function useAtMostOncePer<T>(value: T, intervalMs: number): T {
  const [passed, setPassed] = useState(value);
  const passedAt = useRef(Number.NEGATIVE_INFINITY);
  useEffect(() => {
    if (Object.is(value, passed)) return;
    const pass = () => {
      passedAt.current = Date.now();
      setPassed(value);
    };
    const wait = passedAt.current + intervalMs - Date.now();
    if (wait <= 0) {
      pass();
      return;
    }
    const timer = setTimeout(pass, wait);
    return () => clearTimeout(timer);
  }, [value, passed, intervalMs]);
  return passed;
}

interface ProgressRegionProps {
  step: InstallStep;
  progress: DownloadProgress | null;
}

/**
 * The bar, named by the step it shows, with the step's text and the speed.
 * A new bar for every step takes the focus (unless the user has put it on
 * a control), which is how each step is heard: screen readers speak a focus
 * move with the new name where they ignore a changed text.
 */
export function ProgressRegion({ step, progress }: ProgressRegionProps) {
  const { t } = useTranslation();
  const language = usePageLanguage();
  const stepText = t("hint_installer_step", { context: step });
  const percent = downloadPercent(step, progress);
  const spokenPercent = useAtMostOncePer(percent, SPOKEN_VALUE_INTERVAL_MS);
  const bar = useRef<HTMLDivElement>(null);
  useEffect(() => {
    // Unless a control (the carousel's pause button) has it: the page, the body or a bar gone with its step.
    const active = document.activeElement;
    if (!(active instanceof HTMLElement) || active.tabIndex < 0) bar.current?.focus({ preventScroll: true });
  }, [step]);
  return (
    <div className="progress-region" {...dragRegion}>
      {/* A new bar for every step, so each indeterminate phase starts growing afresh. */}
      <Progress
        key={step}
        ref={bar}
        tabIndex={-1}
        {...FOCUS_HOME}
        size="3"
        className="progress-bar"
        duration="5s"
        // Named on itself, not by the text beside it: the focus lands on a
        // new bar in the same moment the text is drawn, and the web view
        // could hand a screen reader the bar before it has linked the two.
        aria-label={stepText}
        {...(percent === null ? {} : { value: percent })}
        // The fill follows every message; what assistive technology is told, at most once a second.
        aria-valuenow={percent === null ? undefined : (spokenPercent ?? undefined)}
        aria-valuetext={undefined}
      />
      <Flex justify="between" align="center" gap="3">
        <Text size="2" className="progress-step">
          {stepText}
        </Text>
        {step === "download" && (
          <Text size="2" className="progress-speed">
            <LightningIcon />
            {formatSpeed(progress?.transferSpeed ?? 0, language)}
          </Text>
        )}
      </Flex>
    </div>
  );
}
