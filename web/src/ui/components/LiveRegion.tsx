import { useEffect, useRef } from "react";

// One status element lives as long as the window and only its text node
// changes: screen readers on this desktop hear a live region whose text is
// replaced in place, while a region that is drawn anew (or whose parts come
// and go) may be missed or read from the start each time.
let spokenText: Text | null = null;

/** Hands `text` to assistive technology, politely; the same text again says nothing new. */
export function announce(text: string): void {
  if (spokenText && spokenText.data !== text) spokenText.data = text;
}

/** The window's one polite status region, out of sight. */
export function LiveRegion() {
  const region = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const text = document.createTextNode("");
    region.current!.appendChild(text);
    spokenText = text;
    return () => {
      if (spokenText === text) spokenText = null;
      text.remove();
    };
  }, []);
  return <div ref={region} role="status" aria-live="polite" aria-atomic="true" className="visually-hidden" />;
}
