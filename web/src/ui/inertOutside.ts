/**
 * Makes everything in the document inert except `kept` and the elements
 * that lead to them: while a list holds the keyboard, nothing behind it can
 * take the focus or be reached by assistive technology (hiding it from
 * assistive technology alone leaves its controls focusable). Gives back the
 * undo, which leaves alone what was inert before.
 */
export function inertOutside(kept: Element[]): () => void {
  const made: Element[] = [];
  const visit = (parent: Element) => {
    for (const child of parent.children) {
      if (kept.includes(child)) continue;
      if (kept.some((element) => child.contains(element))) visit(child);
      else if (!child.hasAttribute("inert")) {
        child.setAttribute("inert", "");
        made.push(child);
      }
    }
  };
  visit(document.body);
  return () => {
    for (const element of made) element.removeAttribute("inert");
  };
}
