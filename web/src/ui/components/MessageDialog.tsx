import { Cross2Icon } from "@radix-ui/react-icons";
import { AlertDialog, Flex, IconButton } from "@radix-ui/themes";
import type { ReactElement, ReactNode } from "react";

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
}: MessageDialogProps) {
  return (
    <AlertDialog.Root open={open} onOpenChange={onOpenChange}>
      <AlertDialog.Content
        className="message-dialog"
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
              <IconButton className="message-dialog-close" size="1" variant="ghost" color="gray" radius="full" aria-label="Close">
                <Cross2Icon color="black" />
              </IconButton>
            </AlertDialog.Cancel>
          )}
        </Flex>
        <Flex className="message-dialog-body" gap="3">
          {icon && <div className="message-dialog-icon">{icon}</div>}
          <AlertDialog.Description size="2">
            {message}
          </AlertDialog.Description>
        </Flex>
        <Flex className="message-dialog-footer" justify="end" align="end" gap="3">
          {center && <AlertDialog.Cancel>{center}</AlertDialog.Cancel>}
          {right && <AlertDialog.Cancel>{right}</AlertDialog.Cancel>}
        </Flex>
      </AlertDialog.Content>
    </AlertDialog.Root>
  );
}
