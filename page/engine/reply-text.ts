// The text of a streaming reply as the message shows it: trimmed, grown piece by piece. Trimming
// the whole text at each event would copy all of it each time, so a fast reply's events would cost
// ever more as it grows; here an event costs its own piece.
import { NamePrefixes } from "./name-prefix";
import { TextGrowth } from "./reply-growth";

export interface ReplyText {
  /** The text so far with `piece` added, trimmed. */
  add(piece: string): string;
  /** How the text changes with each piece. */
  readonly growth: TextGrowth;
}

/** The length of the start that `a` and `b` share. */
function sharedLength(a: string, b: string): number {
  let length = 0;
  while (length < a.length && a[length] === b[length]) length++;
  return length;
}

class TrimmedText implements ReplyText {
  readonly growth = new TextGrowth();
  private text = "";
  /** Spaces after the text so far: they belong to it once more text follows them. */
  private space = "";

  add(piece: string): string {
    const start = this.text === "" ? piece.length - piece.trimStart().length : 0;
    const end = piece.trimEnd().length;
    if (end <= start) {
      if (this.text !== "") this.space += piece;
      return this.text;
    }
    const added = this.space + piece.slice(start, end);
    this.growth.record(this.text.length, added);
    this.text = this.text + added;
    this.space = piece.slice(end);
    return this.text;
  }
}

/**
 * A reply whose speaker's name prefixes are taken off as `stripNamePrefixes` takes them off the
 * whole text at each piece. The start of the text that no later piece can change is set aside, so
 * a piece costs the unsettled end, not a pass over all the text.
 */
class NameStrippedText implements ReplyText {
  readonly growth = new TextGrowth();
  /** Trimmed at its start; ends with a character that is not a space. */
  private settled = "";
  private open = "";
  /** What the text showed after `settled` at the last piece. */
  private shownEnd = "";

  constructor(private readonly prefixes: NamePrefixes) {}

  add(piece: string): string {
    const atStart = this.settled === "";
    const kept = this.settled.length;
    this.open = this.prefixes.strip(this.open + piece, atStart);
    const cut = this.prefixes.settledLength(this.open, atStart);
    let part = "";
    if (cut > 0) {
      part = this.open.slice(0, cut);
      this.settled = atStart ? part.trimStart() : this.settled + part;
      this.open = this.open.slice(cut);
    }
    // The settled start stays as it was; only the short end after it is compared.
    const end = this.settled === "" ? this.open.trim() : (atStart ? this.settled : part) + this.open.trimEnd();
    const shared = sharedLength(this.shownEnd, end);
    this.growth.record(kept + shared, end.slice(shared));
    this.shownEnd = this.settled === "" ? this.open.trim() : this.open.trimEnd();
    return this.settled + this.shownEnd;
  }
}

/** `speaker`: a name whose prefixes are taken off the text. */
export const replyText = (speaker?: string): ReplyText =>
  speaker === undefined ? new TrimmedText() : new NameStrippedText(new NamePrefixes(speaker));
