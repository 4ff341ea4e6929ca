import { Tabs, Theme } from "@radix-ui/themes";
import { useEffect, useState } from "react";
import { useStore } from "zustand";
import { DRAG_REGION_ATTRIBUTE } from "../shell";
import { DebugPanel } from "./components/DebugPanel";
import { LiveRegion } from "./components/LiveRegion";
import { QuitDialog } from "./components/QuitDialog";
import { TitleBar } from "./components/TitleBar";
import { useLaterPages } from "./laterPages";
import { WelcomePage } from "./pages/WelcomePage";
import { usePageLanguage } from "./catalogue";
import { usePageServices } from "./pageServices";
import { keepTabInPage } from "./tabWrap";

export type PageName = "config" | "start" | "finish";

const dragRegion = { [DRAG_REGION_ATTRIBUTE]: "" };

// Pages, not tabs: there is no tab list to label them, and a page is no Tab
// stop of its own (it would take the focus without showing a ring).
const pageSlot = { className: "page-slot", role: undefined, "aria-labelledby": undefined, tabIndex: -1 };

/** The three pages in their fixed order; only the current one exists, so its start-up runs on each entry. */
function PageSet() {
  const [page, setPage] = useState<PageName>("config");
  const later = useLaterPages(page !== "config");
  return (
    <Tabs.Root value={page} className="page-set">
      <Tabs.Content value="config" {...pageSlot}>
        <WelcomePage next={() => setPage("start")} />
      </Tabs.Content>
      <Tabs.Content value="start" {...pageSlot}>
        {later && <later.ProgressPage next={() => setPage("finish")} />}
      </Tabs.Content>
      <Tabs.Content value="finish" {...pageSlot}>
        {later && <later.FinishedPage />}
      </Tabs.Content>
    </Tabs.Root>
  );
}

export function PageRoot() {
  const { stores } = usePageServices();
  const step = useStore(stores.installer, (state) => state.step);
  const lang = usePageLanguage();
  useEffect(keepTabInPage, []);
  return (
    <Theme accentColor="blue" grayColor="gray" appearance="light" hasBackground={false} className="page-theme" lang={lang}>
      <main className="main-area" {...dragRegion}>
        {(step === "none" || step === "installed") && <TitleBar />}
        <PageSet />
        <QuitDialog />
        <LiveRegion />
      </main>
      <DebugPanel />
    </Theme>
  );
}
