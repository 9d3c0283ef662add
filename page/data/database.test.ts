import { eq, sql } from "drizzle-orm";
import { sqliteTable, text } from "drizzle-orm/sqlite-core";
import { beforeAll, describe, expect, it } from "vitest";
import { useHarness } from "../testing/harness";
import { database, openDatabase } from "./database";
import { db } from "./query-builder";
import { templates } from "./schema";

// A table the query builder knows and the database does not have.
const missing = sqliteTable("missing_table", { id: text().primaryKey(), secret: text() });

const insertTemplate = "INSERT INTO templates (id, last_update, name, system_prompt, template) VALUES (?, ?, ?, ?, ?)";
const countTemplates = async () => (await database.select<{ n: number }>("SELECT count(*) AS n FROM templates"))[0]?.n;

describe("the SQL handle and the query builder", () => {
  useHarness();
  beforeAll(async () => {
    await openDatabase();
  });

  it("holds the connection string the load answered and the journal mode it set", async () => {
    expect(database.path).toBe("sqlite:data.db");
    expect(await database.select("PRAGMA journal_mode")).toEqual([{ journal_mode: "delete" }]);
  });

  it("reads rows with their columns in statement order and binds whole numbers as integers", async () => {
    const rows = await database.select(
      "SELECT ? AS z, ? AS a, typeof(?) AS whole, typeof(?) AS fraction, ? AS absent",
      ["x", 2, 3, 1.5, null],
    );
    expect(rows).toEqual([{ z: "x", a: 2, whole: "integer", fraction: "real", absent: null }]);
    expect(Object.keys(rows[0] ?? {})).toEqual(["z", "a", "whole", "fraction", "absent"]);
    expect(await db.all<[string, number]>("SELECT 'b' AS second, 1 AS first")).toEqual([["b", 1]]);
  });

  it("answers an empty list for a select without rows", async () => {
    expect(await db.select().from(templates)).toEqual([]);
  });

  it("completes two list queries sent together, each with its own rows", async () => {
    await database.execute(insertTemplate, ["tmpl0001", 1, "One", "s", "t"]);
    const [all, names] = await Promise.all([
      db.select().from(templates),
      db.query.templates.findMany({ columns: { name: true } }),
    ]);
    expect(all).toEqual([{ id: "tmpl0001", lastUpdate: 1, name: "One", systemPrompt: "s", template: "t" }]);
    expect(names).toEqual([{ name: "One" }]);
    await database.execute("DELETE FROM templates");
  });

  it.each([
    ["rolls back", false, 0],
    ["commits", true, 3],
  ])("%s three inserts of one transaction", async (_name, succeed, count) => {
    const work = database.transaction(async (transaction) => {
      for (const id of ["tx000001", "tx000002", "tx000003"])
        await transaction.execute(insertTemplate, [id, 1, id, "s", "t"]);
      if (!succeed) throw "stopped";
    });
    if (succeed) await work;
    else await expect(work).rejects.toBe("stopped");
    expect(await countTemplates()).toBe(count);
    await database.execute("DELETE FROM templates");
  });

  it("keeps statements of other tasks out of an open transaction", async () => {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    let inserted!: () => void;
    const firstInsert = new Promise<void>((resolve) => (inserted = resolve));
    const work = database.transaction(async (transaction) => {
      await transaction.execute(insertTemplate, ["inside01", 1, "Inside", "s", "t"]);
      inserted();
      await held;
      throw "roll back";
    });
    await firstInsert;
    // Sent while the transaction is open: it must neither run inside it nor be lost with it.
    const outside = database.execute(insertTemplate, ["outside1", 1, "Outside", "s", "t"]);
    const seen = db.select({ id: templates.id }).from(templates);
    release();
    await expect(work).rejects.toBe("roll back");
    await outside;
    expect(await seen).not.toContainEqual({ id: "inside01" });
    expect(await database.select("SELECT id FROM templates")).toEqual([{ id: "outside1" }]);
    await database.execute("DELETE FROM templates");
  });

  it.each(["BEGIN", "  commit", "ROLLBACK", "SAVEPOINT a", "END"])(
    "refuses %s outside a transaction",
    async (statement) => {
      await expect(database.execute(statement)).rejects.toThrow("Transactions are run with database.transaction");
    },
  );

  it("passes a failing statement's text on unchanged", async () => {
    await expect(database.select("SELECT * FROM nowhere")).rejects.toBe("no such table: nowhere");
  });

  it.each([
    ["a list query", () => db.select().from(missing)],
    ["a select by id", () => db.select().from(missing).where(eq(missing.id, "secret-id"))],
    ["an insert", () => db.insert(missing).values({ id: "secret-id", secret: "secret value" })],
    ["an insert returning its row", () => db.insert(missing).values({ id: "secret-id" }).returning()],
    ["an update", () => db.update(missing).set({ secret: "secret value" }).where(eq(missing.id, "secret-id"))],
    ["a delete", () => db.delete(missing).where(eq(missing.id, "secret-id"))],
    ["a relational query", () => db.query.templates.findMany({ where: sql`missing_column = ${"secret value"}` })],
    ["raw SQL", () => db.all(sql`SELECT * FROM missing_table WHERE id = ${"secret-id"}`)],
  ])("fails %s of the query builder with the service's text alone", async (_name, query) => {
    const failure: unknown = await query().then(
      () => "resolved",
      (caught: unknown) => caught,
    );
    expect(failure).toMatch(/^no such (table: missing_table|column: missing_column)$/);
  });
});
