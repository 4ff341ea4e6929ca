import { useEffect, useState } from "react";

// The progress and finished pages (with the carousel and its pictures) are
// not needed to draw the welcome page: they load after its first paint, so
// they are ready long before Install can be pressed.
type LaterPages = typeof import("./pages/later");

let loading: Promise<LaterPages> | undefined;
let loaded: LaterPages | undefined;

export function loadLaterPages(): Promise<LaterPages> {
  loading ??= import("./pages/later").then(
    (pages) => (loaded = pages),
    (error: unknown) => {
      // A failed load is not kept: the next page change asks again.
      loading = undefined;
      throw error;
    },
  );
  return loading;
}

export function preloadLaterPages(): void {
  loadLaterPages().catch((error: unknown) => console.warn("load later pages", String(error)));
}

/**
 * The later pages once loaded, asked for while `needed`. Not React.lazy: a
 * lazy component suspends on its first render even when its module is long
 * loaded, and React then holds the new page back for its fallback throttle
 * (about 300 ms), after Install and again before the finished page.
 */
export function useLaterPages(needed: boolean): LaterPages | undefined {
  // Only a load that finishes while this page set shows needs a new render.
  const [, setArrived] = useState(loaded);
  useEffect(() => {
    if (!needed || loaded) return;
    let current = true;
    loadLaterPages().then(
      (pages) => current && setArrived(pages),
      (error: unknown) => console.error("load later pages", String(error)),
    );
    return () => {
      current = false;
    };
  }, [needed]);
  return loaded;
}
