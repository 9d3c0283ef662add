// An imported file's checked rows in pieces of bounded size, so that a piece can cross to another
// thread whole and memory holds a few pieces, never the file.
import { LibraryFileCheck, type PresetKey, type RowInsert } from "./library-file-checks";
import { LibraryFileReader } from "./library-file-reader";

/** Rows of one piece, with what the file said before them. */
export interface RowsPiece {
  /** The file's version, when it came before the tables. */
  version?: unknown;
  inserts: RowInsert[];
  keys: PresetKey[];
  /** The file has ended, or was refused after the piece's rows. */
  done: boolean;
  /** What refused the file; from a worker, an Error arrives as its standard kind and message. */
  refused?: { failure: unknown };
}

// Enough rows per piece to make each message count, few enough bytes that none grows large.
const pieceBytes = 1024 * 1024;
const pieceRows = 1000;

function sizeOf(insert: RowInsert): number {
  return insert.values.reduce<number>((sum, value) => sum + (typeof value === "string" ? value.length : 8), 0);
}

/** Reads and checks the file on the calling thread. */
export class CheckedRows {
  private readonly reader: LibraryFileReader;
  private readonly check = new LibraryFileCheck();
  private leading = true;
  private done = false;

  constructor(file: Blob) {
    this.reader = new LibraryFileReader(file);
  }

  async next(): Promise<RowsPiece> {
    const piece: RowsPiece = { inserts: [], keys: [], done: false };
    let bytes = 0;
    const keysBefore = this.check.keys.length;
    try {
      while (!this.done && bytes < pieceBytes && piece.inserts.length < pieceRows) {
        const event = await this.reader.next();
        if (event === undefined) {
          this.done = true;
          this.check.end();
        } else if (event.kind === "version" && this.leading) {
          piece.version = event.value;
        } else {
          this.leading = false;
          const insert = this.check.checked(event);
          if (insert) {
            piece.inserts.push(insert);
            bytes += sizeOf(insert);
          }
        }
      }
    } catch (failure) {
      this.done = true;
      piece.refused = { failure };
    }
    piece.keys = this.check.keys.slice(keysBefore);
    piece.done = this.done;
    return piece;
  }

  close(): void {
    this.done = true;
  }
}
