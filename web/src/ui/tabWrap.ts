// Tab after the window's last control goes round to its first (and
// Shift+Tab the other way) inside the page, and inside an open dialog
// within the dialog: left to itself, the web view hands the focus to its
// own widget on the way round, an unnamed stop where a screen reader says
// nothing useful.

const TABBABLE =
  "a[href], button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), [tabindex]";
const DIALOG = "[role='dialog'], [role='alertdialog']";

function tabbables(scope: ParentNode): HTMLElement[] {
  return [...scope.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (element) =>
      element.tabIndex >= 0 &&
      !element.closest("[inert], [aria-hidden='true'], [hidden]") &&
      (element.checkVisibility?.({ visibilityProperty: true }) ?? true),
  );
}

/**
 * The Tab key however the web view reports it: keys typed through the X
 * server reach this web view with Shift+Tab as key "Unidentified" and only
 * the code telling it is Tab.
 */
export function isTabKey(event: KeyboardEvent): boolean {
  return (event.key === "Tab" || event.code === "Tab") && !event.altKey && !event.ctrlKey && !event.metaKey;
}

/** Where Tab (or Shift+Tab) goes from `active` when that means going round; null when the web view's own next stop is inside. */
function wrapTarget(active: Element | null, stops: HTMLElement[], backwards: boolean): HTMLElement | null {
  const placed = active && active !== document.body ? active : null;
  if (backwards) {
    const before =
      placed &&
      stops.some(
        (stop) => placed.compareDocumentPosition(stop) & Node.DOCUMENT_POSITION_PRECEDING && !stop.contains(placed),
      );
    return before ? null : stops[stops.length - 1];
  }
  const after = placed && stops.some((stop) => placed.compareDocumentPosition(stop) & Node.DOCUMENT_POSITION_FOLLOWING);
  return after ? null : stops[0];
}

function wrapTab(event: KeyboardEvent): void {
  if (!isTabKey(event) || event.defaultPrevented) return;
  const active = document.activeElement;
  // The open language list keeps the keyboard to itself, as it does for a Tab it recognises.
  if (active?.closest("[role='listbox']")) {
    event.preventDefault();
    return;
  }
  // A dialog keeps the focus within itself; the kit wraps a Tab it recognises before this runs.
  const stops = tabbables(active?.closest(DIALOG) ?? document);
  if (stops.length === 0) return;
  const target = wrapTarget(active, stops, event.shiftKey);
  if (!target) return;
  event.preventDefault();
  target.focus();
}

/** Keeps the Tab order going round the page's own controls; gives back the undo. */
export function keepTabInPage(): () => void {
  document.addEventListener("keydown", wrapTab);
  return () => document.removeEventListener("keydown", wrapTab);
}
