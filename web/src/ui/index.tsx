// The installer's pages: what the page start calls, in its order.
import "./theme.css";
import "./styles.css";
import { createRoot } from "react-dom/client";
import { PageRoot } from "./PageRoot";

export { createStores } from "./stores";
export { setUpCatalogue } from "./catalogue";

/** Pictures and text cannot be dragged out of the window, and there is no context menu. */
export function suppressContentDragging(): void {
  document.addEventListener("contextmenu", (event) => event.preventDefault());
  document.addEventListener("dragstart", (event) => event.preventDefault());
}

export function renderPages(root: HTMLElement): void {
  createRoot(root).render(<PageRoot />);
}
