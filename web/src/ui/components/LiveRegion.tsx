import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";

// One status field lives as long as the window and only its value changes.
// The web view tells assistive technology of no change to a plain text in a
// live region, however it is made (data changed, node replaced, child
// added); the value of a text field it does send, as a text change of an
// object inside the region, which a screen reader reads out as the region's.
let spokenField: HTMLInputElement | null = null;

/** Hands `text` to assistive technology, politely; the same text again says nothing new. */
export function announce(text: string): void {
  if (spokenField && spokenField.value !== text) spokenField.value = text;
}

/** The window's one polite status region, out of sight and out of the Tab order. */
export function LiveRegion() {
  const { t } = useTranslation();
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const own = field.current!;
    spokenField = own;
    return () => {
      if (spokenField === own) spokenField = null;
    };
  }, []);
  return (
    <div role="status" aria-live="polite" aria-atomic="true" className="visually-hidden">
      <input ref={field} readOnly tabIndex={-1} aria-label={t("app_name")} />
    </div>
  );
}
