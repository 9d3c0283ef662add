// Where a growing Markdown text's finished blocks end. A reply that streams in changes only after
// its last blank line (outside a code fence); the blocks before it format the same at every
// event, so only the rest needs formatting again.

const fenceOpening = /^ {0,3}(`{3,}|~{3,})/;
const fenceClosing = /^ {0,3}(`{3,}|~{3,})[ \t]*$/;
/** A character that makes a line neither blank nor a closing fence, and ends an opening fence's run. */
const decider = /[^\s`~]/;
/** A line's start this long, with a deciding character in it, is all that is kept of the line. */
const decidingLength = 256;

/**
 * Reads a growing text's lines as its pieces come. Of the unfinished line it keeps only as much as
 * decides what the line is, so a paragraph that never ends costs its new characters at each piece.
 */
export class SettledLines {
  /** Every length up to a blank line outside a code fence, in order: where the text may be cut into blocks. */
  readonly cuts: number[] = [];
  private length = 0;

  private openFence: string | undefined;
  private lineStart = 0;
  private line = "";
  private decides = false;

  /** The length of the text up to its last blank line outside a code fence; 0 when there is none. */
  get settled(): number {
    return this.cuts.at(-1) ?? 0;
  }

  add(piece: string): void {
    let from = 0;
    for (let end = piece.indexOf("\n"); end >= 0; end = piece.indexOf("\n", from)) {
      this.extend(piece.slice(from, end));
      this.endLine();
      this.lineStart = this.length + end + 1;
      from = end + 1;
    }
    this.extend(piece.slice(from));
    this.length += piece.length;
  }

  private extend(text: string): void {
    if (this.decides && this.line.length >= decidingLength) return;
    this.line += text;
    this.decides ||= decider.test(text);
  }

  private endLine(): void {
    const { line } = this;
    this.line = "";
    this.decides = false;
    if (this.openFence !== undefined) {
      const closing = fenceClosing.exec(line)?.[1];
      if (closing && closing[0] === this.openFence[0] && closing.length >= this.openFence.length)
        this.openFence = undefined;
      return;
    }
    this.openFence = fenceOpening.exec(line)?.[1];
    if (line.trim() === "" && this.lineStart > this.settled) this.cuts.push(this.lineStart);
  }
}

/** The length of the text up to its last blank line outside a code fence; 0 when there is none. */
export function settledLength(text: string): number {
  const lines = new SettledLines();
  lines.add(text);
  return lines.settled;
}
