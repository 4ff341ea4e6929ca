import { Tabs, Theme } from "@radix-ui/themes";
import { useState } from "react";
import { useStore } from "zustand";
import { DRAG_REGION_ATTRIBUTE } from "../shell";
import { DebugPanel } from "./components/DebugPanel";
import { QuitDialog } from "./components/QuitDialog";
import { TitleBar } from "./components/TitleBar";
import { FinishedPage } from "./pages/FinishedPage";
import { ProgressPage } from "./pages/ProgressPage";
import { WelcomePage } from "./pages/WelcomePage";
import { installerStore } from "./stores";

export type PageName = "config" | "start" | "finish";

const dragRegion = { [DRAG_REGION_ATTRIBUTE]: "" };

/** The three pages in their fixed order; only the current one exists, so its start-up runs on each entry. */
function PageSet() {
  const [page, setPage] = useState<PageName>("config");
  return (
    <Tabs.Root value={page} className="page-set">
      <Tabs.Content value="config" className="page-slot">
        <WelcomePage next={() => setPage("start")} />
      </Tabs.Content>
      <Tabs.Content value="start" className="page-slot">
        <ProgressPage next={() => setPage("finish")} />
      </Tabs.Content>
      <Tabs.Content value="finish" className="page-slot">
        <FinishedPage />
      </Tabs.Content>
    </Tabs.Root>
  );
}

export function PageRoot() {
  const step = useStore(installerStore, (state) => state.step);
  return (
    <Theme accentColor="blue" grayColor="gray" appearance="light" hasBackground={false} className="page-theme">
      <main className="main-area" {...dragRegion}>
        {(step === "none" || step === "installed") && <TitleBar />}
        <PageSet />
        <QuitDialog />
      </main>
      <DebugPanel />
    </Theme>
  );
}
