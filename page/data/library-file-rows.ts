// An imported file's rows, checked and added to the library piece by piece. Parsing, checking
// and sending the rows are most of an import's work: in the program they run in a worker, so that
// the screen keeps its frames and no row crosses the page's main thread.
import { CheckedRows, type RowsPiece } from "./checked-rows";
import type { SqlStatements } from "./database";
import { RowBatches } from "./row-batches";

/** What a piece of the file said besides its rows, which are sent by then. */
export type SentPiece = Omit<RowsPiece, "inserts">;

export interface LibraryFileImport {
  /** The next piece; rejects with the failure of a statement that sent its rows. */
  next(): Promise<SentPiece>;
  close(): void;
}

/** Reads the file's checked rows and sends them in batches, reading a piece ahead of the sending. */
export class RowsSender implements LibraryFileImport {
  private readonly rows: CheckedRows;
  private readonly batches: RowBatches;
  private ahead: Promise<RowsPiece>;

  constructor(file: Blob, statements: SqlStatements) {
    this.rows = new CheckedRows(file);
    this.batches = new RowBatches(statements);
    this.ahead = this.rows.next();
  }

  async next(): Promise<SentPiece> {
    const { inserts, ...piece } = await this.ahead;
    if (!piece.done) this.ahead = this.rows.next();
    for (const { table, columns, values } of inserts) await this.batches.add(table, columns, values);
    // The rows before a refusal are sent first: a failing statement among them comes first.
    if (piece.done) await this.batches.flush();
    return piece;
  }

  close(): void {
    this.rows.close();
  }
}

/** What the worker answers to each "next". */
export type SentMessage = { piece: SentPiece } | { failure: unknown };

/** Reads and sends the rows in a worker; the page holds the transaction they go into. */
class WorkerImport implements LibraryFileImport {
  private readonly worker = new Worker(new URL("./library-file-worker.ts", import.meta.url), { type: "module" });

  constructor(file: Blob) {
    this.worker.postMessage(file);
  }

  next(): Promise<SentPiece> {
    return new Promise((resolve, reject) => {
      this.worker.onmessage = ({ data }: MessageEvent<SentMessage>) => {
        if ("piece" in data) resolve(data.piece);
        else reject(data.failure);
      };
      this.worker.onerror = (event) => reject(new Error(event.message || "The file could not be read"));
      this.worker.postMessage("next");
    });
  }

  close(): void {
    this.worker.terminate();
  }
}

/** The file's rows, sent from a worker where the page has workers, else through `statements`. */
export function libraryFileImport(file: Blob, statements: SqlStatements): LibraryFileImport {
  return typeof Worker === "undefined" ? new RowsSender(file, statements) : new WorkerImport(file);
}
