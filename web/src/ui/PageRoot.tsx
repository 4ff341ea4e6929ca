import { Tabs, Theme } from "@radix-ui/themes";
import { useEffect, useState } from "react";
import { useStore } from "zustand";
import { DRAG_REGION_ATTRIBUTE } from "../shell";
import { DebugPanel } from "./components/DebugPanel";
import { QuitDialog } from "./components/QuitDialog";
import { TitleBar } from "./components/TitleBar";
import { useLaterPages } from "./laterPages";
import { WelcomePage } from "./pages/WelcomePage";
import { usePageLanguage } from "./catalogue";
import { PAGE_HEADING_ID, useFocusOnEntry } from "./focusOnEntry";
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
  // The window opens with the focus inside the page, on the main area named by the page's heading, not on nothing.
  const mainArea = useFocusOnEntry<HTMLElement>();
  useEffect(keepTabInPage, []);
  // The whole document speaks the page's language, dialogs and lists included, so a screen reader can pick its voice.
  useEffect(() => {
    document.documentElement.lang = lang;
  }, [lang]);
  return (
    <Theme
      accentColor="blue"
      grayColor="gray"
      appearance="light"
      hasBackground={false}
      className="page-theme"
      lang={lang}
    >
      <main ref={mainArea} tabIndex={-1} aria-labelledby={PAGE_HEADING_ID} className="main-area" {...dragRegion}>
        {/* Controls made anew in a new language: a screen reader keeps the names it has read before. */}
        {(step === "none" || step === "installed") && <TitleBar key={lang} />}
        <PageSet />
        <QuitDialog />
      </main>
      <DebugPanel />
    </Theme>
  );
}
