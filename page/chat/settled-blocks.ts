// Where a growing Markdown text's finished blocks end. A reply that streams in changes only after
// its last blank line (outside a code fence); the blocks before it format the same at every
// event, so only the rest needs formatting again.

const fenceOpening = /^ {0,3}(`{3,}|~{3,})/;
const fenceClosing = /^ {0,3}(`{3,}|~{3,})[ \t]*$/;

/** How far a text's lines have been read; reading goes on from there when the text grows. */
export interface SettledScan {
  /** Where the first line not yet read starts: the last line is read once it ends. */
  readonly next: number;
  /** The length of the text up to its last blank line outside a code fence read so far. */
  readonly settled: number;
  readonly openFence: string | undefined;
  /** Where the search for the next line's end goes on: a paragraph that never ends is searched once. */
  readonly searched: number;
}

export const unscanned: SettledScan = { next: 0, settled: 0, openFence: undefined, searched: 0 };

/** Reads the ended lines of `text` from where `from` stopped, on the text `from` read or a longer one. */
export function scanSettled(text: string, from: SettledScan = unscanned): SettledScan {
  let { next, settled, openFence } = from;
  for (let end = text.indexOf("\n", Math.max(next, from.searched)); end >= 0; end = text.indexOf("\n", next)) {
    const start = next;
    const line = text.slice(start, end);
    next = end + 1;
    if (openFence !== undefined) {
      const closing = fenceClosing.exec(line)?.[1];
      if (closing && closing[0] === openFence[0] && closing.length >= openFence.length) openFence = undefined;
      continue;
    }
    openFence = fenceOpening.exec(line)?.[1];
    if (line.trim() === "" && start > 0) settled = start;
  }
  return { next, settled, openFence, searched: text.length };
}

/** The length of the text up to its last blank line outside a code fence; 0 when there is none. */
export const settledLength = (text: string): number => scanSettled(text).settled;
