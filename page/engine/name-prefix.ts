// Models often open a reply, or a line of it, with the speaker's name and a colon.

function literal(text: string): string {
  return text.replace(/[\\^$.*+?()[\]{}|/]/g, "\\$&");
}

/** The prefixes of one name, and what a streamed text needs to take them off as it grows. */
export class NamePrefixes {
  private readonly anywhere: RegExp;
  private readonly afterBreak: RegExp;
  /** A line whose start is a prefix, or may still become one as text is added. */
  private readonly openLine: RegExp;
  /** Text whose last line, with the blank ones after it, may still become a prefix. */
  private readonly openEnd: RegExp;

  constructor(name: string) {
    const whole = literal(name);
    const prefix = `(?:${whole}\\s*:)+\\s*`;
    this.anywhere = new RegExp(`(^|\\n)${prefix}`, "giu");
    this.afterBreak = new RegExp(`(\\n)${prefix}`, "giu");
    const starts = Array.from(name, (_, length) => literal([...name].slice(0, length).join("")));
    this.openLine = new RegExp(`^(?:${whole}\\s*:|(?:${[...starts, `${whole}\\s*`].join("|")})$)`, "iu");
    this.openEnd = new RegExp(`(?:^|\\n)(?:${whole}\\s*:)*${whole}\\s*$`, "iu");
  }

  /** Removes the prefixes in one left-to-right pass; `atStart` when the text opens the reply. */
  strip(text: string, atStart: boolean): string {
    return text.replace(atStart ? this.anywhere : this.afterBreak, "$1");
  }

  /**
   * How long a start of `text`, as `strip` left it, no later pass can change whatever follows: it
   * holds no prefix, none can reach past it, and it ends with a character that is not a space.
   */
  settledLength(text: string, atStart: boolean): number {
    const lineBreak = text.lastIndexOf("\n");
    const lineOpen = (lineBreak >= 0 || atStart) && this.openLine.test(text.slice(lineBreak + 1));
    const cut = lineOpen ? Math.max(lineBreak, 0) : text.trimEnd().length;
    if (cut === 0 || /\s/u.test(text[cut - 1]!)) return 0;
    const part = text.slice(0, cut);
    const pattern = atStart ? this.anywhere : this.afterBreak;
    return part.search(pattern) >= 0 || this.openEnd.test(part) ? 0 : cut;
  }
}

/**
 * Removes "<name>:" (repeated, with white space around) where it opens the text or a line,
 * in one left-to-right pass, case ignored. The name is outside input: matched literally.
 */
export function stripNamePrefixes(text: string, name: string): string {
  return new NamePrefixes(name).strip(text, true);
}
