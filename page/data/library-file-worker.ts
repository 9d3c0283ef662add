// Reads, checks and sends an imported file's rows off the page's main thread: the file comes
// first, then each "next" is answered once the next piece's rows are sent. The page holds the
// transaction these statements run in.
import { invoke } from "@/shell/bridge";
import { connectionString, type ExecuteResult, type SqlRow, type SqlStatements } from "./database";
import { RowsSender, type SentMessage } from "./library-file-rows";

const scope = globalThis as unknown as {
  onmessage: ((event: MessageEvent<Blob | "next">) => void) | null;
  postMessage(message: SentMessage): void;
};

const statements: SqlStatements = {
  execute: (query, values = []) => invoke<ExecuteResult>("plugin:sql|execute", { db: connectionString, query, values }),
  select: <Row = SqlRow>(query: string, values: readonly unknown[] = []) =>
    invoke<Row[]>("plugin:sql|select", { db: connectionString, query, values }),
};

let rows: RowsSender | undefined;

scope.onmessage = ({ data }) => {
  if (data instanceof Blob) rows = new RowsSender(data, statements);
  else
    rows?.next().then(
      (piece) => scope.postMessage({ piece }),
      (failure: unknown) => scope.postMessage({ failure }),
    );
};
