import { Button } from "@radix-ui/themes";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";
import { usePageServices } from "../pageServices";
import { WarningIcon } from "./icons";
import { MessageDialog } from "./MessageDialog";

/** Asks before leaving the welcome page; however it closes, the close counts as a cancel. */
export function QuitDialog() {
  const { t } = useTranslation();
  const { stores, sendParse } = usePageServices();
  const open = useStore(stores.quit, (state) => state.openQuitDialog);
  return (
    <MessageDialog
      open={open}
      close
      title={t("quit_install")}
      message={t("hint_quit_install")}
      icon={<WarningIcon />}
      onOpenChange={(isOpen) => {
        if (isOpen) return;
        stores.quit.getState().setOpenQuitDialog(false);
        sendParse("QuitDialogClickCnacel");
      }}
      center={
        <Button
          className="dialog-button"
          variant="outline"
          color="gray"
          onClick={() => {
            sendParse("QuitDialogClickQuit");
            stores.quit.getState().quit();
          }}
        >
          {t("quit")}
        </Button>
      }
      right={<Button className="dialog-button">{t("continue")}</Button>}
    />
  );
}
