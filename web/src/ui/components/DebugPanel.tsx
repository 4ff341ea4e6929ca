import { AlertDialog, Button, Flex, TextField } from "@radix-ui/themes";
import { useEffect, useState } from "react";
import { useStore } from "zustand";
import { usePageServices } from "../pageServices";
import { useMachineUid } from "../useMachineUid";

/**
 * The hidden test-server panel. It stays mounted so that it sees test mode
 * turn on and opens its dialog by itself; the button shows only at step "none".
 */
export function DebugPanel() {
  const { stores } = usePageServices();
  const debugTest = useStore(stores.debug, (state) => state.debugTest);
  const step = useStore(stores.installer, (state) => state.step);
  const [open, setOpen] = useState(false);

  useEffect(
    () =>
      stores.debug.subscribe((state, previous) => {
        if (state.debugTest && !previous.debugTest) setOpen(true);
      }),
    [stores.debug],
  );

  if (!debugTest || step !== "none") return null;
  return (
    <>
      <button type="button" className="debug-button" onClick={() => setOpen(true)}>
        Debug
      </button>
      <AlertDialog.Root open={open} onOpenChange={setOpen}>
        <AlertDialog.Content maxWidth="450px" lang="zh-Hans">
          {open && <DebugForm />}
        </AlertDialog.Content>
      </AlertDialog.Root>
    </>
  );
}

function DebugForm() {
  const { stores } = usePageServices();
  const userId = useMachineUid();
  const [serverUrl, setServerUrl] = useState(() => stores.debug.getState().debugServerUrl ?? "");
  return (
    <>
      <AlertDialog.Title>测试</AlertDialog.Title>
      <AlertDialog.Description size="2" className="selectable debug-user-id">
        UserID: {userId}
      </AlertDialog.Description>
      <TextField.Root
        placeholder="测试服务器URL"
        value={serverUrl}
        onChange={(event) => setServerUrl(event.target.value)}
      />
      <Flex gap="3" mt="3" justify="end">
        <AlertDialog.Cancel>
          <Button variant="soft" onClick={() => stores.debug.getState().removeDebugTest()}>
            退出测试
          </Button>
        </AlertDialog.Cancel>
        <AlertDialog.Action>
          <Button onClick={() => stores.debug.getState().setDebugServerUrl(serverUrl)}>确定</Button>
        </AlertDialog.Action>
      </Flex>
    </>
  );
}
