import { AlertDialog, Button, Flex, TextField } from "@radix-ui/themes";
import { useEffect, useState } from "react";
import { useStore } from "zustand";
import { debugStore, installerStore } from "../stores";
import { useMachineUid } from "../useMachineUid";

/**
 * The hidden test-server panel. It stays mounted so that it sees test mode
 * turn on and opens its dialog by itself; the button shows only at step "none".
 */
export function DebugPanel() {
  const debugTest = useStore(debugStore, (state) => state.debugTest);
  const step = useStore(installerStore, (state) => state.step);
  const [open, setOpen] = useState(false);

  useEffect(
    () =>
      debugStore.subscribe((state, previous) => {
        if (state.debugTest && !previous.debugTest) setOpen(true);
      }),
    [],
  );

  if (!debugTest || step !== "none") return null;
  return (
    <>
      <button type="button" className="debug-button" onClick={() => setOpen(true)}>
        Debug
      </button>
      <AlertDialog.Root open={open} onOpenChange={setOpen}>
        <AlertDialog.Content maxWidth="450px" lang="zh-Hans">{open && <DebugForm />}</AlertDialog.Content>
      </AlertDialog.Root>
    </>
  );
}

function DebugForm() {
  const userId = useMachineUid();
  const [serverUrl, setServerUrl] = useState(() => debugStore.getState().debugServerUrl ?? "");
  return (
    <>
      <AlertDialog.Title>测试</AlertDialog.Title>
      <AlertDialog.Description size="2" className="selectable debug-user-id">
        UserID: {userId}
      </AlertDialog.Description>
      <TextField.Root placeholder="测试服务器URL" value={serverUrl} onChange={(event) => setServerUrl(event.target.value)} />
      <Flex gap="3" mt="3" justify="end">
        <AlertDialog.Cancel>
          <Button variant="soft" onClick={() => debugStore.getState().removeDebugTest()}>
            退出测试
          </Button>
        </AlertDialog.Cancel>
        <AlertDialog.Action>
          <Button onClick={() => debugStore.getState().setDebugServerUrl(serverUrl)}>确定</Button>
        </AlertDialog.Action>
      </Flex>
    </>
  );
}
