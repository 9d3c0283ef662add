// The export file's text as UTF-8, built from steps: the rows as read and the file's frame around
// them, so that the building can run on another thread.
import { LibraryFileText } from "./library-file-text";

/** What the file holds next, in the order it holds it. */
export type TextStep =
  { start: { version: string; exportedAt: string } } | { table: string } | { rows: object[] } | "endTable" | "end";

export interface LibraryFileBytes {
  /** The steps' text as UTF-8; steps given in later calls continue the same file. */
  encode(steps: TextStep[]): Promise<Uint8Array<ArrayBuffer>>;
  close(): void;
}

const encoder = new TextEncoder();

/** Builds the text on the calling thread. */
export class FileBytes implements LibraryFileBytes {
  private readonly text = new LibraryFileText();

  encodeNow(steps: TextStep[]): Uint8Array<ArrayBuffer> {
    let piece = "";
    for (const step of steps) {
      if (step === "endTable") piece += this.text.endTable();
      else if (step === "end") piece += this.text.end();
      else if ("start" in step) piece += this.text.start(step.start.version, step.start.exportedAt);
      else if ("table" in step) piece += this.text.table(step.table);
      else for (const row of step.rows) piece += this.text.row(row);
    }
    return encoder.encode(piece);
  }

  encode(steps: TextStep[]): Promise<Uint8Array<ArrayBuffer>> {
    return Promise.resolve(this.encodeNow(steps));
  }

  // Nothing is held beside the calling thread.
  close(): void {}
}
