// Tab after the window's last control goes round to its first (and
// Shift+Tab the other way) inside the page: left to itself, the web view
// hands the focus to its own widget on the way round, an unnamed stop
// where a screen reader says nothing useful.

const TABBABLE = "a[href], button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), [tabindex]";

function tabbables(): HTMLElement[] {
  return [...document.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (element) =>
      element.tabIndex >= 0 &&
      !element.closest("[inert], [aria-hidden='true'], [hidden]") &&
      (element.checkVisibility?.({ visibilityProperty: true }) ?? true),
  );
}

function wrapTab(event: KeyboardEvent): void {
  if (event.key !== "Tab" || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
  // A dialog keeps the focus within itself.
  if (document.activeElement?.closest("[role='dialog'], [role='alertdialog']")) return;
  const stops = tabbables();
  if (stops.length === 0) return;
  const [first, last] = [stops[0], stops[stops.length - 1]];
  const target = event.shiftKey ? (document.activeElement === first ? last : null) : document.activeElement === last ? first : null;
  if (!target) return;
  event.preventDefault();
  target.focus();
}

/** Keeps the Tab order going round the page's own controls; gives back the undo. */
export function keepTabInPage(): () => void {
  document.addEventListener("keydown", wrapTab);
  return () => document.removeEventListener("keydown", wrapTab);
}
