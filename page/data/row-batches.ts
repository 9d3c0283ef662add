// Rows added in batches: consecutive rows of one table with the same columns go in one INSERT
// of many rows, so a large library takes a few hundred statements instead of one per row.
import type { SqlStatements, SqlValue } from "./database";

// Enough rows to make each statement count, few enough bytes that no request's body holds the
// page's main thread for long: the web view hands bodies over in small pieces, each a turn.
const batchBytes = 1024 * 1024;
const batchRows = 500;
// SQLite's default bound on the parameters of one statement.
const batchValues = 32766;

function quoted(identifier: string): string {
  return `"${identifier.replaceAll('"', '""')}"`;
}

function sizeOf(value: SqlValue): number {
  return typeof value === "string" ? value.length : 8;
}

export class RowBatches {
  private table = "";
  private columns: readonly string[] = [];
  private values: SqlValue[] = [];
  private rows = 0;
  private bytes = 0;

  constructor(private readonly statements: SqlStatements) {}

  /** Adds a row; the batch before it is sent first when the row cannot join it. */
  async add(table: string, columns: readonly string[], values: readonly SqlValue[]): Promise<void> {
    const joins =
      table === this.table &&
      columns.length === this.columns.length &&
      columns.every((column, index) => column === this.columns[index]) &&
      (this.rows + 1) * columns.length <= batchValues;
    if (!joins) {
      await this.flush();
      this.table = table;
      this.columns = columns;
    }
    this.values.push(...values);
    this.rows += 1;
    this.bytes += values.reduce<number>((sum, value) => sum + sizeOf(value), 0);
    if (this.rows >= batchRows || this.bytes >= batchBytes) await this.flush();
  }

  /** Sends the rows added so far. */
  async flush(): Promise<void> {
    if (this.rows === 0) return;
    const row = `(${this.columns.map(() => "?").join(", ")})`;
    const query = `INSERT INTO ${quoted(this.table)} (${this.columns.map(quoted).join(", ")}) VALUES ${Array(this.rows).fill(row).join(", ")}`;
    const values = this.values;
    this.values = [];
    this.rows = 0;
    this.bytes = 0;
    await this.statements.execute(query, values);
  }
}
