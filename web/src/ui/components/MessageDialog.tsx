import { Cross2Icon } from "@radix-ui/react-icons";
import { AlertDialog, Flex, IconButton } from "@radix-ui/themes";
import { type ReactElement, type ReactNode, useRef } from "react";
import { useTranslation } from "react-i18next";
import { usePageLanguage } from "../catalogue";

export interface MessageDialogProps {
  open: boolean;
  title: ReactNode;
  message: ReactNode;
  /** Shows the round close button in the title row. */
  close?: boolean;
  icon?: ReactNode;
  /** The two button places of the footer, in this order; pressing either also closes the dialog. */
  center?: ReactElement;
  right?: ReactElement;
  onOpenChange?: (open: boolean) => void;
  /** False keeps the Escape key from closing the dialog. */
  escapeCloses?: boolean;
  /** The button that has the focus when the dialog opens, so Return presses it. */
  defaultButton?: "center" | "right";
}

/** The installer's one dialog shape: title row, icon and message, buttons at the lower right. */
export function MessageDialog({
  open,
  title,
  message,
  close = false,
  icon,
  center,
  right,
  onOpenChange,
  escapeCloses = true,
  defaultButton = "right",
}: MessageDialogProps) {
  const { t } = useTranslation();
  const lang = usePageLanguage();
  const footer = useRef<HTMLDivElement>(null);
  // These dialogs open from the pages' state, not from a trigger the kit
  // could give the focus back to: remember where it was.
  const focusedBefore = useRef<Element | null>(null);
  return (
    <AlertDialog.Root open={open} onOpenChange={onOpenChange}>
      <AlertDialog.Content
        className="message-dialog"
        lang={lang}
        onOpenAutoFocus={(event) => {
          focusedBefore.current = document.activeElement;
          const button = footer.current?.querySelector<HTMLElement>(`[data-place="${defaultButton}"]`);
          if (!button) return;
          event.preventDefault();
          button.focus();
        }}
        onCloseAutoFocus={(event) => {
          event.preventDefault();
          const previous = focusedBefore.current;
          const home = document.querySelector<HTMLElement>("[data-focus-home]");
          if (previous instanceof HTMLElement && previous.isConnected && previous !== document.body) previous.focus();
          else home?.focus();
        }}
        onEscapeKeyDown={(event) => {
          if (!escapeCloses) event.preventDefault();
        }}
      >
        <Flex className="message-dialog-title" align="center" justify="between">
          <AlertDialog.Title size="2" weight="bold" mt="1" mb="0">
            {title}
          </AlertDialog.Title>
          {close && (
            <AlertDialog.Cancel>
              <IconButton
                className="message-dialog-close"
                size="1"
                variant="ghost"
                color="gray"
                radius="full"
                aria-label={t("close")}
              >
                <Cross2Icon color="black" aria-hidden />
              </IconButton>
            </AlertDialog.Cancel>
          )}
        </Flex>
        <Flex className="message-dialog-body" gap="3">
          {icon && <div className="message-dialog-icon">{icon}</div>}
          <AlertDialog.Description size="2">{message}</AlertDialog.Description>
        </Flex>
        <Flex ref={footer} className="message-dialog-footer" justify="end" align="end" gap="3">
          {center && <AlertDialog.Cancel data-place="center">{center}</AlertDialog.Cancel>}
          {right && <AlertDialog.Cancel data-place="right">{right}</AlertDialog.Cancel>}
        </Flex>
      </AlertDialog.Content>
    </AlertDialog.Root>
  );
}
