import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import type { DownloadProgress, InstallStep } from "../engine";
import { announce } from "./components/LiveRegion";
import { formatSpeed } from "./formatSize";
import { isInstalling } from "./stores/installerStore";

// A speed read out twice a second drowns everything else out.
export const SPEED_ANNOUNCEMENT_INTERVAL_MS = 5000;

/**
 * Says each new step at once and, during the download, the step with its
 * speed at most once per interval. A failure clears what was said, so the
 * same step is heard again on a retry (the failure itself is the dialog's).
 */
export function useInstallAnnouncements(step: InstallStep, progress: DownloadProgress | null): void {
  const { t } = useTranslation();
  const last = useRef<{ step: InstallStep; at: number }>({ step: "none", at: -Infinity });
  useEffect(() => {
    if (!isInstalling(step)) {
      announce("");
      last.current = { step, at: -Infinity };
      return;
    }
    const now = Date.now();
    if (step === last.current.step && now - last.current.at < SPEED_ANNOUNCEMENT_INTERVAL_MS) return;
    const stepText = t("hint_installer_step", { context: step });
    announce(step === "download" && progress ? `${stepText} ${formatSpeed(progress.transferSpeed)}` : stepText);
    last.current = { step, at: now };
  }, [step, progress, t]);
}
