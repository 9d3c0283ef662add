// The text of a streaming reply as the message shows it: trimmed, grown piece by piece. Trimming
// the whole text at each event would copy all of it each time, so a fast reply's events would cost
// ever more as it grows; here an event costs its own piece.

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

/** A text rewritten whole at each piece (name prefixes taken off) is trimmed whole too. */
class RewrittenText implements ReplyText {
  private text = "";

  constructor(private readonly rewrite: (text: string, piece: string) => string) {}

  add(piece: string): string {
    this.text = this.rewrite(this.text, piece);
    return this.text.trim();
  }
}

export const replyText = (rewrite?: (text: string, piece: string) => string): ReplyText =>
  rewrite ? new RewrittenText(rewrite) : new TrimmedText();
