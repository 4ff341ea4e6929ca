// The installer's pages: what the page start calls, in its order.
import "./theme.css";
import "./styles.css";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { PageServicesContext, type PageServices } from "./pageServices";
import { PageRoot } from "./PageRoot";

export { createPageStores } from "./stores";
export type { PageServices } from "./pageServices";
export { currentLanguage, loadOtherLanguages, setUpCatalogue } from "./catalogue";
export { preloadLaterPages } from "./laterPages";

/** Pictures and text cannot be dragged out of the window, and there is no context menu. */
export function suppressContentDragging(): void {
  document.addEventListener("contextmenu", (event) => event.preventDefault());
  document.addEventListener("dragstart", (event) => event.preventDefault());
}

/** Draws the pages with what they work with; resolves once the frame that shows them has been painted. */
export function renderPages(root: HTMLElement, services: PageServices): Promise<void> {
  // At once rather than in a later task, so the first frame already holds them.
  flushSync(() =>
    createRoot(root).render(
      <PageServicesContext value={services}>
        <PageRoot />
      </PageServicesContext>,
    ),
  );
  // Animation frame callbacks run just before a frame is painted; a task
  // queued from one runs after that paint.
  return new Promise((painted) => requestAnimationFrame(() => setTimeout(painted, 0)));
}
