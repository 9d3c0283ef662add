// Reads and checks an imported file off the page's main thread: the file comes first, then each
// "next" is answered with the next piece of checked rows.
import { CheckedRows } from "./checked-rows";

const scope = globalThis as unknown as {
  onmessage: ((event: MessageEvent<Blob | "next">) => void) | null;
  postMessage(message: unknown): void;
};

let rows: CheckedRows | undefined;

scope.onmessage = ({ data }) => {
  if (data instanceof Blob) rows = new CheckedRows(data);
  else if (rows) void rows.next().then((piece) => scope.postMessage(piece));
};
