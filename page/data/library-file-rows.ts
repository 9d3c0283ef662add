// An imported file's checked rows. Parsing and checking are most of an import's work: in the
// program they run in a worker, a piece ahead of the inserts, so that the screen keeps its frames
// and the reading overlaps the writing.
import { CheckedRows, type LibraryFileRows, type RowsPiece } from "./checked-rows";

/** Reads and checks the file in a worker, one piece ahead of the caller. */
class WorkerRows implements LibraryFileRows {
  private readonly worker = new Worker(new URL("./library-file-worker.ts", import.meta.url), { type: "module" });
  private ahead: Promise<RowsPiece>;

  constructor(file: Blob) {
    this.worker.postMessage(file);
    this.ahead = this.request();
  }

  async next(): Promise<RowsPiece> {
    const piece = await this.ahead;
    if (!piece.done) this.ahead = this.request();
    return piece;
  }

  close(): void {
    this.worker.terminate();
  }

  private request(): Promise<RowsPiece> {
    return new Promise((resolve, reject) => {
      this.worker.onmessage = (event: MessageEvent<RowsPiece>) => resolve(event.data);
      this.worker.onerror = (event) => reject(new Error(event.message || "The file could not be read"));
      this.worker.postMessage("next");
    });
  }
}

/** The file's rows, read in a worker where the page has workers. */
export function libraryFileRows(file: Blob): LibraryFileRows {
  return typeof Worker === "undefined" ? new CheckedRows(file) : new WorkerRows(file);
}
