// The open database. Every statement is one SQL-service command on the bridge; a failing one
// rejects with the service's plain error text.
import { invoke } from "@/shell/bridge";
import { TransactionGate } from "./transaction-gate";

export const connectionString = "sqlite:data.db";

/** A bound parameter or a column value. Whole numbers bind as integers, others as reals. */
export type SqlValue = null | string | number;
export type SqlRow = Record<string, SqlValue>;
/** Rows changed, last inserted row id. */
export type ExecuteResult = [number, number];

export interface SqlStatements {
  execute(query: string, values?: readonly SqlValue[]): Promise<ExecuteResult>;
  select<Row = SqlRow>(query: string, values?: readonly SqlValue[]): Promise<Row[]>;
}

export interface Database extends SqlStatements {
  /** The connection string the load answered; empty until the data store has opened it. */
  readonly path: string;
  /**
   * Runs `work` between BEGIN and COMMIT, or ROLLBACK when it fails (the failure is raised
   * again). Statements of `work` go through `transaction`, each after the previous one was
   * answered; every other statement waits until the transaction has ended. BEGIN, COMMIT and
   * ROLLBACK sent through `execute` are refused, since they could not hold that lock.
   */
  transaction<T>(work: (transaction: SqlStatements) => Promise<T>): Promise<T>;
  close(): Promise<boolean>;
}

const transactionControl = /^\s*(begin|commit|end|rollback|savepoint|release)\b/i;

function sendExecute(query: string, values: readonly SqlValue[]): Promise<ExecuteResult> {
  return invoke<ExecuteResult>("plugin:sql|execute", { db: connectionString, query, values });
}

function sendSelect<Row>(query: string, values: readonly SqlValue[]): Promise<Row[]> {
  return invoke<Row[]>("plugin:sql|select", { db: connectionString, query, values });
}

/**
 * Statements sent as they are, past the page's transaction gate: for a worker whose statements run
 * inside a transaction the page holds.
 */
export const ungatedStatements: SqlStatements = {
  execute: (query, values = []) => sendExecute(query, values),
  select: <Row = SqlRow>(query: string, values: readonly SqlValue[] = []) => sendSelect<Row>(query, values),
};

function refuseTransactionControl(query: string): void {
  if (transactionControl.test(query))
    throw new Error("Transactions are run with database.transaction, not as separate statements");
}

const gate = new TransactionGate();
let openPath = "";

// Keeps the statements of one transaction in order, each sent once the previous was answered.
function transactionStatements(): { statements: SqlStatements; end: () => Promise<void> } {
  let previous: Promise<unknown> = Promise.resolve();
  let ended = false;
  const inOrder = <T>(send: () => Promise<T>): Promise<T> => {
    if (ended) return Promise.reject(new Error("The transaction has already ended"));
    const next = previous.then(send, send);
    previous = next.catch(() => undefined);
    return next;
  };
  return {
    statements: {
      execute: async (query, values = []) => {
        refuseTransactionControl(query);
        return inOrder(() => sendExecute(query, values));
      },
      select: <Row>(query: string, values: readonly SqlValue[] = []) => inOrder(() => sendSelect<Row>(query, values)),
    },
    end: async () => {
      ended = true;
      await previous;
    },
  };
}

export const database: Database = {
  get path() {
    return openPath;
  },
  async execute(query, values = []) {
    refuseTransactionControl(query);
    return gate.statement(() => sendExecute(query, values));
  },
  select<Row>(query: string, values: readonly SqlValue[] = []) {
    return gate.statement(() => sendSelect<Row>(query, values));
  },
  transaction(work) {
    return gate.transaction(async () => {
      await sendExecute("BEGIN", []);
      const { statements, end } = transactionStatements();
      try {
        const result = await work(statements);
        await end();
        await sendExecute("COMMIT", []);
        return result;
      } catch (failure) {
        await end();
        await sendExecute("ROLLBACK", []).catch(() => undefined);
        throw failure;
      }
    });
  },
  close() {
    return invoke<boolean>("plugin:sql|close", { db: connectionString });
  },
};

/** Loads data.db (the service applies pending migrations first); it can be read from then on. */
export async function loadDatabase(): Promise<void> {
  openPath = await invoke<string>("plugin:sql|load", { db: connectionString });
}

/** Sets the loaded database's journal mode and how it deletes; writes wait for both. */
export async function applyConnectionSettings(): Promise<void> {
  // Both settings go out at once: the service runs them in turn.
  await Promise.all([
    database.execute("PRAGMA journal_mode=DELETE;"),
    // A build that zeroes every freed page writes a rewritten chat three times (the new pages, the
    // zeroed old ones and their journal copies); FAST zeroes only what costs no extra write.
    database.execute("PRAGMA secure_delete=FAST;"),
  ]);
}

/** Loads data.db and sets its journal mode, before any later statement. */
export async function openDatabase(): Promise<void> {
  await loadDatabase();
  await applyConnectionSettings();
}
