// The program's database: rows written through the page's own bridge while it runs, and read
// with SQLite once it has ended.
import { execFileSync } from "node:child_process";
import type { WebDriver } from "selenium-webdriver";
import type { Program } from "./program";

export type SqlValue = string | number | null;

/** One statement and its values, run through the program's SQL service. */
export type Statement = [query: string, values?: SqlValue[]];

// Runs in the page: one `plugin:sql|execute` call over the bridge, as the page itself makes it.
const executeScript = `
const [query, values, done] = arguments;
fetch("/__bridge", {
  method: "POST",
  headers: { "Lumivox-Command": encodeURIComponent("plugin:sql|execute"), "Content-Type": "application/json" },
  body: JSON.stringify({ db: "sqlite:data.db", query, values }),
})
  .then(async (response) => done(response.ok ? null : await response.text()))
  .catch((error) => done(String(error)));
`;

/** Runs statements in the running program, in order; the page must have loaded its database. */
export async function runSql(driver: WebDriver, statements: Statement[]): Promise<void> {
  for (const [query, values = []] of statements) {
    const failure = await driver.executeAsyncScript<string | null>(executeScript, query, values);
    if (failure !== null) throw new Error(`${query}: ${failure}`);
  }
}

/** Reads rows from the program's data.db with SQLite. Only after the program has ended. */
export function readDatabase<Row = Record<string, unknown>>(program: Program, query: string): Row[] {
  if (program.running()) throw new Error("read the database once the program has ended");
  const output = execFileSync("sqlite3", ["-readonly", "-json", program.dataFile("data.db"), query], {
    encoding: "utf8",
  });
  return output.trim() ? (JSON.parse(output) as Row[]) : [];
}
