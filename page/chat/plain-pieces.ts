// A streaming reply's plain end, kept in the page as one block per piece and changed in place: a
// new piece is a new block, and the growing last one gets only its new characters. The web view
// then lays out and paints the lines that changed, where a replaced text would be a new block.

/** The pieces each element shows; all but the last of them never change. */
const shownPieces = new WeakMap<HTMLElement, readonly string[]>();

export function showPieces(element: HTMLElement, pieces: readonly string[]): void {
  const before = shownPieces.get(element) ?? [];
  pieces.forEach((piece, index) => {
    const was = before[index];
    if (was === piece) return;
    if (was === undefined) {
      const block = document.createElement("span");
      block.className = "block";
      // An empty piece gets its text node too: its next characters go into it.
      block.append(document.createTextNode(piece));
      element.append(block);
      return;
    }
    const text = element.children[index]!.firstChild as Text;
    if (piece.startsWith(was)) text.appendData(piece.slice(was.length));
    else text.data = piece;
  });
  while (element.children.length > pieces.length) element.lastElementChild!.remove();
  shownPieces.set(element, pieces);
}
