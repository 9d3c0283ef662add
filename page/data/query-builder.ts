// The query builder over the open database, kept apart from it so that start-up, which sends
// only plain statements, does not load the builder and the table definitions.
import {
  createTableRelationsHelpers,
  DrizzleQueryError,
  extractTablesRelationalConfig,
  type ExtractTablesWithRelations,
} from "drizzle-orm";
import { SQLiteAsyncDialect } from "drizzle-orm/sqlite-core";
import { SQLiteRemoteSession, SqliteRemoteDatabase, type RemotePreparedQuery } from "drizzle-orm/sqlite-proxy";
import { database, type SqlValue } from "./database";
import { characters, chats, generationPresets, instructChats, lore, templates } from "./schema";

type QueryMethod = "run" | "all" | "values" | "get";

async function runForQueryBuilder(
  query: string,
  params: SqlValue[],
  method: QueryMethod,
): Promise<{ rows: unknown[] }> {
  if (method === "run") {
    await database.execute(query, params);
    return { rows: [] };
  }
  // The service answers rows as objects in column order; the query builder reads them as lists.
  const rows = (await database.select(query, params)).map((row) => Object.values(row));
  if (method === "get") return { rows: rows[0] ?? [] };
  return { rows };
}

/**
 * The query builder wraps every statement failure as "Failed query: <sql> params: <values>"; the
 * page shows the SQL service's own text instead, which names neither the statement nor its values.
 */
export function statementFailure(failure: unknown): unknown {
  return failure instanceof DrizzleQueryError && failure.cause !== undefined ? failure.cause : failure;
}

function withServiceText(query: RemotePreparedQuery): RemotePreparedQuery {
  for (const method of ["run", "all", "get", "values"] as const) {
    const send = query[method].bind(query) as (placeholders?: Record<string, unknown>) => Promise<unknown>;
    query[method] = (async (placeholders?: Record<string, unknown>) => {
      try {
        return await send(placeholders);
      } catch (failure) {
        throw statementFailure(failure);
      }
    }) as never;
  }
  return query;
}

const tables = { characters, lore, chats, instructChats, templates, generationPresets };
type Tables = typeof tables;
type Relational = ExtractTablesWithRelations<Tables>;

// Built as the proxy driver builds it, with every prepared statement passing through
// `withServiceText`: every query of `db` fails with the service's text.
const dialect = new SQLiteAsyncDialect({ casing: "snake_case" });
const relationalTables = extractTablesRelationalConfig<Relational>(tables, createTableRelationsHelpers);
const relationalSchema = {
  fullSchema: tables,
  schema: relationalTables.tables,
  tableNamesMap: relationalTables.tableNamesMap,
};
const session = new SQLiteRemoteSession<Tables, Relational>(
  (query, params, method) => runForQueryBuilder(query, params as SqlValue[], method),
  dialect,
  relationalSchema,
  async (batch) => {
    const results: { rows: unknown[] }[] = [];
    for (const statement of batch)
      results.push(await runForQueryBuilder(statement.sql, statement.params as SqlValue[], statement.method));
    return results;
  },
);
const prepare = session.prepareQuery.bind(session);
session.prepareQuery = ((...args: Parameters<typeof prepare>) => withServiceText(prepare(...args))) as typeof prepare;

/** The query builder. Screens read lists with it; records are written through the stores. */
export const db = new SqliteRemoteDatabase<Tables>("async", dialect, session, relationalSchema);
