// Where a growing Markdown text's finished blocks end. A reply that streams in changes only after
// its last blank line (outside a code fence); the blocks before it format the same at every
// event, so only the rest needs formatting again.

const fenceOpening = /^ {0,3}(`{3,}|~{3,})/;
const fenceClosing = /^ {0,3}(`{3,}|~{3,})[ \t]*$/;

/** The length of the text up to its last blank line outside a code fence; 0 when there is none. */
export function settledLength(text: string): number {
  let settled = 0;
  let openFence: string | undefined;
  let offset = 0;
  for (const line of text.split("\n")) {
    const start = offset;
    offset += line.length + 1;
    if (openFence !== undefined) {
      const closing = fenceClosing.exec(line)?.[1];
      if (closing && closing[0] === openFence[0] && closing.length >= openFence.length) openFence = undefined;
      continue;
    }
    openFence = fenceOpening.exec(line)?.[1];
    if (line.trim() === "" && start > 0) settled = start;
  }
  return settled;
}
