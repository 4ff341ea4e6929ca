import { type RefObject, useEffect, useRef } from "react";

/**
 * A ref whose element takes the focus when the page is entered: the control
 * that had it went away with the previous page, and a screen reader would
 * otherwise be left on nothing.
 */
export function useFocusOnEntry<T extends HTMLElement>(): RefObject<T | null> {
  const target = useRef<T>(null);
  useEffect(() => target.current?.focus({ preventScroll: true }), []);
  return target;
}

/**
 * The current page's level-one heading (only one page exists at a time):
 * it names the main area, which holds the focus when the window opens.
 */
export const PAGE_HEADING_ID = "page-heading";

/**
 * Marks the element that takes the focus when a dialog closes and the
 * control that had the focus before it is gone (the progress bar of the
 * step that failed): the focus never drops to nothing.
 */
export const FOCUS_HOME = { "data-focus-home": "" };
