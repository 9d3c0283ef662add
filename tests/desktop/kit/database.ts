// The program's database: rows written through the page's own bridge while it runs, and read
// with SQLite once it has ended.
import { execFileSync } from "node:child_process";
import type { WebDriver } from "selenium-webdriver";
import type { Program } from "./program";

export type SqlValue = string | number | null;

/** One statement and its values, run through the program's SQL service. */
export type Statement = [query: string, values?: SqlValue[]];

// Runs in the page: one command over the bridge, as the page itself sends it.
const bridgeScript = `
const [command, args, done] = arguments;
fetch("/__bridge", {
  method: "POST",
  headers: { "Lumivox-Command": encodeURIComponent(command), "Content-Type": "application/json" },
  body: JSON.stringify(args),
})
  .then(async (response) => done(response.ok ? { answer: await response.json() } : { failure: await response.text() }))
  .catch((error) => done({ failure: String(error) }));
`;

/** One command of the running program's bridge, from its page; fails with the command's error text. */
export async function callBridge<T>(driver: WebDriver, command: string, args: Record<string, unknown>): Promise<T> {
  const reply = await driver.executeAsyncScript<{ answer: T } | { failure: string }>(bridgeScript, command, args);
  if ("failure" in reply) throw new Error(`${command}: ${reply.failure}`);
  return reply.answer;
}

/** Runs statements in the running program, in order; the page must have loaded its database. */
export async function runSql(driver: WebDriver, statements: Statement[]): Promise<void> {
  for (const [query, values = []] of statements)
    await callBridge(driver, "plugin:sql|execute", { db: "sqlite:data.db", query, values }).catch((failure: Error) => {
      throw new Error(`${query}: ${failure.message}`);
    });
}

/** Rows of one query, read through the running program's SQL service. */
export function selectRows<Row = Record<string, unknown>>(driver: WebDriver, query: string): Promise<Row[]> {
  return callBridge<Row[]>(driver, "plugin:sql|select", { db: "sqlite:data.db", query, values: [] });
}

/** Reads rows from the program's data.db with SQLite. Only after the program has ended. */
export function readDatabase<Row = Record<string, unknown>>(program: Program, query: string): Row[] {
  if (program.running()) throw new Error("read the database once the program has ended");
  const output = execFileSync("sqlite3", ["-readonly", "-json", program.dataFile("data.db"), query], {
    encoding: "utf8",
  });
  return output.trim() ? (JSON.parse(output) as Row[]) : [];
}
