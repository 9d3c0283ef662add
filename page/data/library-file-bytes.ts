// The export file's bytes. Building and encoding the text is most of an export's work on the
// page: in the program it runs in a worker, so that the screen keeps its frames while the rows are
// read and written.
import { FileBytes, type LibraryFileBytes, type TextStep } from "./file-text-bytes";

/** Builds the text in a worker; answers come back in the order the steps were given. */
class WorkerBytes implements LibraryFileBytes {
  private readonly worker = new Worker(new URL("./library-text-worker.ts", import.meta.url), { type: "module" });
  private readonly waiting: {
    resolve: (bytes: Uint8Array<ArrayBuffer>) => void;
    reject: (failure: unknown) => void;
  }[] = [];

  constructor() {
    this.worker.onmessage = (event: MessageEvent<Uint8Array<ArrayBuffer>>) => this.waiting.shift()?.resolve(event.data);
    this.worker.onerror = (event) => {
      for (const { reject } of this.waiting.splice(0))
        reject(new Error(event.message || "The export text could not be built"));
    };
  }

  encode(steps: TextStep[]): Promise<Uint8Array<ArrayBuffer>> {
    return new Promise((resolve, reject) => {
      this.waiting.push({ resolve, reject });
      this.worker.postMessage(steps);
    });
  }

  close(): void {
    this.worker.terminate();
  }
}

/** The file's text builder, in a worker where the page has workers. */
export function libraryFileBytes(): LibraryFileBytes {
  return typeof Worker === "undefined" ? new FileBytes() : new WorkerBytes();
}
