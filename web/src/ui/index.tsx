import { createRoot } from "react-dom/client";

export function createStores(): void {}
export function setUpCatalogue(): void {}

export function suppressContentDragging(): void {
  document.addEventListener("contextmenu", (event) => event.preventDefault());
  document.addEventListener("dragstart", (event) => event.preventDefault());
}

export function renderPages(root: HTMLElement): void {
  createRoot(root).render(<main style={{ height: "100vh" }}>Marlow Sonara Installer</main>);
}
