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
