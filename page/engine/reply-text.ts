// The text of a streaming reply as the message shows it: trimmed, grown piece by piece. Trimming
// the whole text at each event would copy all of it each time, so a fast reply's events would cost
// ever more as it grows; here an event costs its own piece.
import { NamePrefixes } from "./name-prefix";

export interface ReplyText {
  /** The text so far with `piece` added, trimmed. */
  add(piece: string): string;
}

class TrimmedText implements ReplyText {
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
    this.text = this.text + this.space + piece.slice(start, end);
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
  /** Trimmed at its start; ends with a character that is not a space. */
  private settled = "";
  private open = "";

  constructor(private readonly prefixes: NamePrefixes) {}

  add(piece: string): string {
    const atStart = this.settled === "";
    this.open = this.prefixes.strip(this.open + piece, atStart);
    const cut = this.prefixes.settledLength(this.open, atStart);
    if (cut > 0) {
      const part = this.open.slice(0, cut);
      this.settled = atStart ? part.trimStart() : this.settled + part;
      this.open = this.open.slice(cut);
    }
    return this.settled === "" ? this.open.trim() : this.settled + this.open.trimEnd();
  }
}

/** `speaker`: a name whose prefixes are taken off the text. */
export const replyText = (speaker?: string): ReplyText =>
  speaker === undefined ? new TrimmedText() : new NameStrippedText(new NamePrefixes(speaker));
