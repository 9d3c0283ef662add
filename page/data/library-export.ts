// Where the export's rows are read and its text built: in the program, a worker, so that the
// Settings screen keeps its frames while the library is read; where the page has no workers, the
// calling thread, through the transaction's own statements.
import type { SqlStatements } from "./database";
import { exportRows, type ExportJob } from "./library-export-rows";
import type { ExportMessage } from "./library-export-worker";

function exportInWorker(job: ExportJob, write: (piece: Uint8Array<ArrayBuffer>) => Promise<void>): Promise<void> {
  const worker = new Worker(new URL("./library-export-worker.ts", import.meta.url), { type: "module" });
  return new Promise<void>((resolve, reject) => {
    let failed = false;
    const fail = (failure: unknown) => {
      failed = true;
      reject(failure);
    };
    worker.onmessage = ({ data }: MessageEvent<ExportMessage>) => {
      if (failed) return;
      if ("piece" in data)
        write(data.piece).then(() => {
          if (!failed) worker.postMessage("written");
        }, fail);
      else if ("failure" in data) fail(data.failure);
      else resolve();
    };
    worker.onerror = (event) => fail(new Error(event.message || "The library could not be read"));
    worker.postMessage(job);
  }).finally(() => worker.terminate());
}

/** Reads the job's tables in the transaction `statements` belongs to and writes the file's text. */
export function exportLibraryRows(
  job: ExportJob,
  statements: SqlStatements,
  write: (piece: Uint8Array<ArrayBuffer>) => Promise<void>,
): Promise<void> {
  if (typeof Worker === "undefined") return exportRows(job, (query, values) => statements.select(query, values), write);
  return exportInWorker(job, write);
}
