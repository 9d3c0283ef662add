// Reads, checks and sends an imported file's rows off the page's main thread: the file comes
// first, then each "next" is answered once the next piece's rows are sent. The page holds the
// transaction these statements run in.
import { ungatedStatements } from "./database";
import { RowsSender, type SentMessage } from "./library-file-rows";

const scope = globalThis as unknown as {
  onmessage: ((event: MessageEvent<Blob | "next">) => void) | null;
  postMessage(message: SentMessage): void;
};

let rows: RowsSender | undefined;

scope.onmessage = ({ data }) => {
  if (data instanceof Blob) rows = new RowsSender(data, ungatedStatements);
  else
    rows?.next().then(
      (piece) => scope.postMessage({ piece }),
      (failure: unknown) => scope.postMessage({ failure }),
    );
};
