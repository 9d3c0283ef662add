// What a streaming reply's text gained since a screen last looked at it. The screen then handles
// the new characters alone, where reading the whole text at each frame costs the reply's length.
import { toRaw } from "vue";

/** The text from `from` on is now `added`; the characters before `from` are those of the last look. */
export interface TextChange {
  from: number;
  added: string;
  /** The looks so far, this one included: a change follows the previous one when it counts one more. */
  look: number;
}

export class TextGrowth {
  private from = 0;
  private added = "";
  private looks = 0;

  /** The text keeps its first `kept` characters and goes on with `added`. */
  record(kept: number, added: string): void {
    const at = kept - this.from;
    if (at < 0) {
      this.from = kept;
      this.added = added;
    } else this.added = (at === this.added.length ? this.added : this.added.slice(0, at)) + added;
  }

  /** What changed since the last look. */
  look(): TextChange {
    const change = { from: this.from, added: this.added, look: ++this.looks };
    this.from += this.added.length;
    this.added = "";
    return change;
  }
}

const growths = new WeakMap<object, TextGrowth>();

/** Lets screens follow the growth of `message`'s text; answers the end of it. */
export function followGrowth(message: object, growth: TextGrowth): () => void {
  const raw = toRaw(message);
  growths.set(raw, growth);
  return () => {
    if (growths.get(raw) === growth) growths.delete(raw);
  };
}

/** The growth of a message whose reply is streaming in. */
export const growthOf = (message: object): TextGrowth | undefined => growths.get(toRaw(message));
