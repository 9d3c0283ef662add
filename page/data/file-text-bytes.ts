// The export file's text as UTF-8, built from steps: the rows as read and the file's frame around
// them.
import { LibraryFileText } from "./library-file-text";

/** What the file holds next, in the order it holds it. */
export type TextStep =
  { start: { version: string; exportedAt: string } } | { table: string } | { rows: object[] } | "endTable" | "end";

const encoder = new TextEncoder();

export class FileBytes {
  private readonly text = new LibraryFileText();

  /** The steps' text as UTF-8; steps given in later calls continue the same file. */
  encode(steps: TextStep[]): Uint8Array<ArrayBuffer> {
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
}
