// Reads the export's rows and builds the file's text off the page's main thread, so that no row
// crosses it: only the finished pieces do, handed over without a copy. The page holds the
// transaction these selects run in. Each piece waits for "written" before the next is sent.
import { ungatedStatements } from "./database";
import { exportRows, type ExportJob, type SelectRows } from "./library-export-rows";

/** What the worker tells the page. */
export type ExportMessage = { piece: Uint8Array<ArrayBuffer> } | { done: true } | { failure: unknown };

const scope = globalThis as unknown as {
  onmessage: ((event: MessageEvent<ExportJob | "written">) => void) | null;
  postMessage(message: ExportMessage, transfer?: Transferable[]): void;
};

const written: (() => void)[] = [];

// Large answers come gzipped and are inflated here: fewer bytes pass the main thread, which the
// web view hands a worker's answers through.
const select: SelectRows = (query, values) => ungatedStatements.select(query, values);

const write = (piece: Uint8Array<ArrayBuffer>) =>
  new Promise<void>((resolve) => {
    written.push(resolve);
    scope.postMessage({ piece }, [piece.buffer]);
  });

scope.onmessage = ({ data }) => {
  if (data === "written") written.shift()?.();
  else
    exportRows(data, select, write).then(
      () => scope.postMessage({ done: true }),
      (failure: unknown) => scope.postMessage({ failure }),
    );
};
