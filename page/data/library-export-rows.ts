// The export's rows, read in bounded batches in the schema's order and written as the file's text
// piece by piece. Table and column names come from our own schema, never from a file.
import { FileBytes, type TextStep } from "./file-text-bytes";
import { keyColumn, presetsTable } from "./library-file-checks";
import type { SqlRow, SqlValue } from "./database";

/** What the file begins with and the tables it holds, in order. */
export interface ExportJob {
  version: string;
  exportedAt: string;
  tables: string[];
}

export type SelectRows = (query: string, values: readonly SqlValue[]) => Promise<SqlRow[]>;

// Bounds each select answer: rows are read by rowid ranges sized from the largest row already
// read, and at most twice as many rows as the batch before, since a table's first rows may be far
// smaller than the rest (the default character before avatars).
const batchBytes = 1024 * 1024;
const firstBatchRows = 1;
const mostBatchRows = 1000;
// Names the rowid in the answer; no table of ours has a column of that name.
const rowidKey = "lumivox export rowid";

function quoted(identifier: string): string {
  return `"${identifier.replaceAll('"', '""')}"`;
}

function sizeOf(row: Readonly<Record<string, SqlValue>>): number {
  let size = 0;
  for (const value of Object.values(row)) size += typeof value === "string" ? value.length : 8;
  return size;
}

/**
 * Writes every table's rows as stored, without API keys. Each piece is written once the one
 * before it is, while the next rows are read; the first failing write ends the export with its
 * failure.
 */
export async function exportRows(
  job: ExportJob,
  select: SelectRows,
  write: (piece: Uint8Array<ArrayBuffer>) => Promise<void>,
): Promise<void> {
  const bytes = new FileBytes();
  let writing: Promise<unknown> = Promise.resolve();
  let writeFailure: { failure: unknown } | undefined;
  const send = async (steps: TextStep[]) => {
    const piece = bytes.encode(steps);
    await writing;
    if (writeFailure) throw writeFailure.failure;
    writing = write(piece).catch((failure: unknown) => {
      writeFailure = { failure };
    });
  };
  let steps: TextStep[] = [{ start: { version: job.version, exportedAt: job.exportedAt } }];
  for (const table of job.tables) {
    steps.push({ table });
    let after: number | undefined;
    let limit = firstBatchRows;
    let largest = 1;
    for (;;) {
      const rows = await select(
        `SELECT *, rowid AS ${quoted(rowidKey)} FROM ${quoted(table)}${after === undefined ? "" : " WHERE rowid > ?"} ORDER BY rowid LIMIT ?`,
        after === undefined ? [limit] : [after, limit],
      );
      const kept: SqlRow[] = [];
      for (const { [rowidKey]: rowid, ...row } of rows) {
        after = Number(rowid);
        if (table === presetsTable) {
          const { [keyColumn]: _key, ...withoutKey } = row;
          kept.push(withoutKey);
        } else kept.push(row);
        largest = Math.max(largest, sizeOf(row));
      }
      if (kept.length > 0) steps.push({ rows: kept });
      if (rows.length < limit) break;
      limit = Math.max(1, Math.min(mostBatchRows, 2 * rows.length, Math.floor(batchBytes / largest)));
      await send(steps);
      steps = [];
    }
    steps.push("endTable");
  }
  steps.push("end");
  await send(steps);
  await writing;
  if (writeFailure) throw writeFailure.failure;
}
