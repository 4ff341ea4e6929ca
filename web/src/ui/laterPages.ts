// The progress and finished pages (with the carousel and its pictures) are
// not needed to draw the welcome page: they load after its first paint, so
// they are ready long before Install can be pressed.
export const loadLaterPages = () => import("./pages/later");

export function preloadLaterPages(): void {
  void loadLaterPages();
}
