// The installer's pages: what the page start calls, in its order.
import "./theme.css";
import "./styles.css";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import backgroundUrl from "../../assets/background.jpg";
import backgroundDoubleUrl from "../../assets/background@2x.jpg";
import { PageServicesContext, type PageServices } from "./pageServices";
import { PageRoot } from "./PageRoot";

export { createPageStores } from "./stores";
export type { PageServices, PageShell } from "./pageServices";
export { currentLanguage, loadOtherLanguages, setUpCatalogue } from "./catalogue";
export { preloadLaterPages } from "./laterPages";

/** Pictures and text cannot be dragged out of the window, and there is no context menu. */
export function suppressContentDragging(): void {
  document.addEventListener("contextmenu", (event) => event.preventDefault());
  document.addEventListener("dragstart", (event) => event.preventDefault());
}

/**
 * Draws the pages with what they work with, and shows the window once the
 * welcome page's first frame can be drawn whole; resolves once that frame has
 * been painted.
 */
export async function renderPages(root: HTMLElement, services: PageServices): Promise<void> {
  // At once rather than in a later task, so the first frame already holds them.
  flushSync(() =>
    createRoot(root).render(
      <PageServicesContext value={services}>
        <PageRoot />
      </PageServicesContext>,
    ),
  );
  await picturesDecoded(root);
  // The shell keeps the window hidden until now (or a short deadline), so the
  // user never sees it empty; a page outside the shell has no window to show.
  if (services.shell.inShell)
    await services.shell.window.show().catch((error: unknown) => console.error("window not shown:", error));
  // Animation frame callbacks run just before a frame is painted; a task
  // queued from one runs after that paint.
  return new Promise((painted) => requestAnimationFrame(() => setTimeout(painted, 0)));
}

/** The pictures drawn now, the page's background among them, decoded; one that fails is drawn without. */
async function picturesDecoded(root: HTMLElement): Promise<void> {
  const background = new Image();
  background.src = window.devicePixelRatio > 1 ? backgroundDoubleUrl : backgroundUrl;
  const pictures = [background, ...root.querySelectorAll("img")];
  await Promise.allSettled(pictures.map((picture) => picture.decode()));
}
