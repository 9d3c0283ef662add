// The whole-library file against the real SQL service and credential store.
import { beforeEach, describe, expect, it } from "vitest";
import appConfig from "../../config/app.json";
import { getSecret, setSecret } from "@/shell/secrets";
import { useHarness } from "../testing/harness";
import { database, type SqlRow } from "./database";
import { exportAllData, resetAllData, type LibraryExport } from "./library-transfer";
import { exportText, importText } from "./testing/library-file";
import { presetKeyEntry } from "./preset-keys";
import { startDataStore } from "./startup";

const keyring = Boolean(process.env.DBUS_SESSION_BUS_ADDRESS);
const recordTables = ["chats", "generation_presets", "instruct_chats", "lore", "templates", "characters"];

async function counts(): Promise<Record<string, number>> {
  const result: Record<string, number> = {};
  for (const table of recordTables)
    result[table] = (await database.select<{ n: number }>(`SELECT count(*) AS n FROM ${table}`))[0]!.n;
  return result;
}

async function failureOf(text: string): Promise<unknown> {
  return importText(text).then(
    () => "no failure",
    (failure: unknown) => failure,
  );
}

// The export as it was written before it streamed: every table read whole, the file written whole.
async function wholeExport(exportedAt: string): Promise<string> {
  const tables: Record<string, SqlRow[]> = {};
  const names = await database.select<{ name: string }>(
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND name != ?",
    ["_lumivox_migrations"],
  );
  for (const { name } of names) {
    const rows = await database.select(`SELECT * FROM "${name}"`);
    tables[name] = name === "generation_presets" ? rows.map(({ generation_key: _key, ...row }) => row) : rows;
  }
  return JSON.stringify({ version: appConfig.version, exported_at: exportedAt, tables }, null, 2);
}

async function everyRow(): Promise<Record<string, SqlRow[]>> {
  const rows: Record<string, SqlRow[]> = {};
  for (const table of recordTables) rows[table] = await database.select(`SELECT * FROM ${table} ORDER BY id`);
  return rows;
}

const awkwardText = 'Nyx «the» Mechanic 🛠 e\u0301 "quoted" \\ back\tslash\n line \u2028 \u0001 ';

// Characters with avatars large enough that the export reads them in many batches, with gaps in
// their rowids, and two tables left empty; `oddValues` adds what no record store writes but a
// column may hold (a real in an integer column, a BLOB), which an import refuses.
async function seedFixture(oddValues = false): Promise<void> {
  for (let i = 1; i <= 30; i++) {
    const avatar = i % 10 === 0 ? null : `data:image/png;base64,${"A".repeat(1_000_000)}${i}${awkwardText}`;
    await database.execute(
      "INSERT INTO characters (id, last_update, name, definition, greetings, tagline, creator_notes, avatar) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      [
        `char${String(i).padStart(4, "0")}`,
        1700000000000 + i,
        `${awkwardText}${i}`,
        "d",
        JSON.stringify([awkwardText]),
        "",
        i % 2 ? null : "",
        avatar,
      ],
    );
  }
  await database.execute("DELETE FROM characters WHERE id IN ('char0005', 'char0017', 'char0018')");
  if (oddValues)
    await database.execute("UPDATE characters SET last_update = 1.5, creator_notes = X'00ff10' WHERE id = 'char0007'");
  await database.execute(
    "INSERT INTO chats (id, last_update, name, user_character, characters, lore, create_date, messages, archived, total_tokens) VALUES ('chat0001', 9007199254740991, ?, 'user0001', '[\"user0001\"]', '[]', -1, ?, 1, 0)",
    [
      awkwardText,
      JSON.stringify([
        {
          id: "m1",
          characterId: "user0001",
          content: awkwardText,
          reasoning: "",
          meta: { model: "m", createdAt: 1, timeTaken: 1.25, tokens: 9 },
          activeIndex: 0,
          alternatives: [],
        },
      ]),
    ],
  );
  await database.execute(
    "INSERT INTO generation_presets (id, last_update, name, generation_provider, generation_server, generation_model, generation_key, temperature, seed, top_p) VALUES ('preset01', 1, ?, 'openai-compatible', 's', 'm', 'sk-never-exported', 0.7, -3, 1e-7)",
    [awkwardText],
  );
  await database.execute(
    "INSERT INTO templates (id, last_update, name, system_prompt, template) VALUES ('tmpl0001', 2, 't', 's', ?)",
    [awkwardText],
  );
}

const presetRow = (id: string, key?: string) => ({
  id,
  last_update: 1,
  name: "Local",
  generation_provider: "openai-compatible",
  generation_server: "http://127.0.0.1:9",
  generation_model: "m",
  ...(key === undefined ? {} : { generation_key: key }),
});

describe("whole-library transfer", () => {
  useHarness();
  beforeEach(async () => {
    await startDataStore();
    for (const table of recordTables) await database.execute(`DELETE FROM ${table}`);
    await database.execute(
      "INSERT INTO characters (id, last_update, name, definition, greetings, tagline) VALUES ('user0001', 5, 'User', 'd', '[]', '')",
    );
  });

  it("exports the six tables in schema order with JSON columns as texts and no keys", async () => {
    await database.execute(
      "INSERT INTO generation_presets (id, last_update, name, generation_provider, generation_server, generation_model, generation_key) VALUES ('p1', 1, 'n', 'openai-compatible', 's', 'm', 'old-key')",
    );
    const text = await exportText();
    const file = JSON.parse(text) as LibraryExport;
    expect(Object.keys(file)).toEqual(["version", "exported_at", "tables"]);
    expect(file.version).toBe("0.248.3");
    expect(file.exported_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(Object.keys(file.tables)).toEqual(recordTables);
    expect(file.tables.characters).toEqual([
      {
        id: "user0001",
        last_update: 5,
        name: "User",
        definition: "d",
        greetings: "[]",
        tagline: "",
        creator_notes: null,
        avatar: null,
      },
    ]);
    expect(file.tables.generation_presets![0]).not.toHaveProperty("generation_key");
    expect(text).not.toContain("old-key");
    expect(text).toBe(JSON.stringify(file, null, 2));
  });

  it("writes the file byte for byte as the whole-library export always has", async () => {
    await seedFixture(true);
    const pieces: Uint8Array<ArrayBuffer>[] = [];
    await exportAllData(async (piece) => {
      pieces.push(piece);
    });
    const text = new TextDecoder().decode(await new Blob(pieces).arrayBuffer());
    const { exported_at } = JSON.parse(text) as LibraryExport;
    expect(text).toBe(await wholeExport(exported_at));
    expect(text).not.toContain("sk-never-exported");
    // Each piece is one batch of rows: the small first character does not make the next batch
    // take the avatars after it all at once.
    expect(pieces.length).toBeGreaterThanOrEqual(10);
    expect(Math.max(...pieces.map((piece) => piece.length))).toBeLessThan(4 * 2 ** 20);
  });

  it("writes an empty library as it always has", async () => {
    for (const table of recordTables) await database.execute(`DELETE FROM ${table}`);
    const text = await exportText();
    expect(text).toBe(await wholeExport((JSON.parse(text) as LibraryExport).exported_at));
  });

  it("ends the export at the first failing write and leaves the database free", async () => {
    await seedFixture();
    let writes = 0;
    const failure = await exportAllData(async () => {
      if (++writes === 2) throw "failed to write file at path: /x with error: No space left on device";
    }).then(
      () => "no failure",
      (thrown: unknown) => thrown,
    );
    expect(failure).toBe("failed to write file at path: /x with error: No space left on device");
    expect(writes).toBe(2);
    expect((await counts()).characters).toBe(28);
  });

  it("imports its own export back into an empty library with every row equal", async () => {
    await seedFixture();
    const before = await everyRow();
    const text = await exportText();
    await resetAllData();
    await importText(text);
    const after = await everyRow();
    const [preset] = after.generation_presets!;
    expect(preset!.generation_key).toBeNull();
    before.generation_presets = before.generation_presets!.map((row) => ({ ...row, generation_key: null }));
    expect(after).toEqual(before);
  });

  it("imports more rows than one batch holds, in order", async () => {
    const rows = Array.from({ length: 1234 }, (_, i) => ({
      id: `tmpl${String(i).padStart(5, "0")}`,
      last_update: i,
      name: `Template ${i} ${awkwardText}`,
      system_prompt: "s",
      template: "t",
    }));
    await importText(JSON.stringify({ version: "x", tables: { templates: rows } }));
    const stored = await database.select<{ id: string }>("SELECT id FROM templates ORDER BY rowid");
    expect(stored.map(({ id }) => id)).toEqual(rows.map(({ id }) => id));
  });

  it.each([
    ["a text that is only a byte-order mark", "\ufeff"],
    ["a byte-order mark where the reader's 64 KiB pieces meet", `${"a".repeat(64 * 1024)}\ufeff${"b".repeat(70_000)}`],
  ])("keeps %s", async (_case, template) => {
    const row = { id: "tmpl0001", last_update: 1, name: "\ufeffT", system_prompt: "s", template };
    await importText(JSON.stringify({ version: "1", tables: { templates: [row] } }));
    const [stored] = await database.select<{ name: string; template: string }>("SELECT name, template FROM templates");
    expect(stored).toEqual({ name: row.name, template });
  });

  it.each([
    [
      "a row whose id exists before a row that is refused",
      [{ id: "user0001", last_update: 1, name: "n", definition: "d", greetings: "[]", tagline: "" }, { id: "bad/id" }],
      "UNIQUE constraint failed: characters.id",
    ],
    [
      "a row that is refused before a row whose id exists",
      [{ id: "bad/id" }, { id: "user0001", last_update: 1, name: "n", definition: "d", greetings: "[]", tagline: "" }],
      /^Row 1 of table characters cannot be imported: id: /,
    ],
  ])("answers the first failure in the file's order for %s", async (_case, characters, text) => {
    const good = { id: "tmpl0001", last_update: 1, name: "t", system_prompt: "s", template: "t" };
    const before = await counts();
    const failure = await failureOf(JSON.stringify({ version: "1", tables: { templates: [good], characters } }));
    expect(failure instanceof Error ? failure.message : failure).toMatch(text);
    expect(await counts()).toEqual(before);
  });

  it("refuses a file that breaks off after many rows and writes nothing", async () => {
    const rows = Array.from({ length: 3000 }, (_, i) => ({
      id: `tmpl${String(i).padStart(5, "0")}`,
      last_update: i,
      name: "x".repeat(1000),
      system_prompt: "s",
      template: "t",
    }));
    const text = JSON.stringify({ version: "x", tables: { templates: rows } });
    const before = await counts();
    const failure = await failureOf(text.slice(0, -20));
    expect((failure as Error).message).toMatch(/JSON/);
    expect(await counts()).toEqual(before);
  });

  it("refuses the file it came from at its first row and changes nothing", async () => {
    const text = await exportText();
    const before = await counts();
    const failure = await failureOf(text);
    expect(failure).not.toBe("no failure");
    expect(failure instanceof Error && failure.message !== "" ? failure.message : "Unknown error").toBe(
      "Unknown error",
    );
    expect(await counts()).toEqual(before);
  });

  it("adds another library's rows to this one, archived as 0 and 1 kept", async () => {
    await database.execute(
      "INSERT INTO chats (id, last_update, name, user_character, characters, lore, create_date, messages, archived, total_tokens) VALUES ('chat0001', 1, 'c', 'user0001', '[\"user0001\"]', '[]', 1, '[]', 1, 7)",
    );
    const text = await exportText();
    expect((JSON.parse(text) as LibraryExport).tables.chats![0]!.archived).toBe(1);
    await resetAllData();
    await database.execute(
      "INSERT INTO characters (id, last_update, name, definition, greetings, tagline) VALUES ('user0002', 5, 'User', 'd', '[]', '')",
    );
    await importText(text);
    expect(await counts()).toMatchObject({ characters: 2, chats: 1 });
    const [chat] = await database.select<{ archived: number; characters: string }>(
      "SELECT archived, characters FROM chats",
    );
    expect(chat).toEqual({ archived: 1, characters: '["user0001"]' });
  });

  it.each([
    ["an unknown table", { characters: [], secrets: [{ id: "x" }] }, "Unknown error"],
    ["a table name that is SQL", { "characters (id) VALUES ('a'); --": [{ id: "x" }] }, "Unknown error"],
    ["lore as an object", { templates: [], lore: { id: "x" } }, "Invalid data format for table lore"],
    [
      "a row with a key that is no column",
      { lore: [{ id: "lore0001", last_update: 1, name: "n", entries: "[]", x: 1 }] },
      "Unknown error",
    ],
    ["a row with a column name that is SQL", { lore: [{ "id) VALUES ('a'); --": 1 }] }, "Unknown error"],
    ["a row that is no object", { lore: ["row"] }, "Unknown error"],
    ["an empty row", { lore: [{}] }, "Unknown error"],
    [
      "a key outside presets",
      { lore: [{ id: "lore0001", last_update: 1, name: "n", entries: "[]", generation_key: "k" }] },
      "Unknown error",
    ],
  ])("refuses %s and writes nothing", async (_case, tables, text) => {
    const good = { id: "tmpl0001", last_update: 1, name: "t", system_prompt: "s", template: "t" };
    const before = await counts();
    const failure = await failureOf(JSON.stringify({ version: "0.248.3", tables: { templates: [good], ...tables } }));
    const message = failure instanceof Error && failure.message !== "" ? failure.message : "Unknown error";
    expect(message).toBe(text);
    expect(await counts()).toEqual(before);
  });

  const chatRow = (fields: Record<string, unknown>) => ({
    id: "chat0001",
    last_update: 1,
    name: "c",
    user_character: "user0001",
    characters: "[]",
    lore: "[]",
    create_date: 1,
    messages: "[]",
    archived: 0,
    total_tokens: 0,
    ...fields,
  });
  const characterRow = (fields: Record<string, unknown>) => ({
    id: "char0001",
    last_update: 1,
    name: "n",
    definition: "d",
    greetings: "[]",
    tagline: "",
    ...fields,
  });
  const instructRow = (messages: string) => ({
    id: "inst0001",
    last_update: 1,
    name: "i",
    system_prompt: "s",
    create_date: 1,
    archived: 0,
    total_tokens: 0,
    messages,
  });
  it.each([
    [
      "chat messages that are no JSON",
      { chats: [chatRow({ messages: "not json" })] },
      /^Row 1 of table chats \(id chat0001\) cannot be imported: messages: not valid JSON$/,
    ],
    [
      "greetings that are no JSON",
      { characters: [characterRow({ greetings: '["hi"' })] },
      /table characters \(id char0001\).*greetings: not valid JSON/,
    ],
    [
      "lore entries of the wrong shape",
      { lore: [{ id: "lore0001", last_update: 1, name: "n", entries: '[{"id":"e1"}]' }] },
      /table lore \(id lore0001\).*entries\.0\.name/,
    ],
    [
      "instruct messages that are no list",
      { instruct_chats: [instructRow('{"role":"user"}')] },
      /table instruct_chats \(id inst0001\).*messages/,
    ],
    ["an archived flag that is neither 0 nor 1", { chats: [chatRow({ archived: 2 })] }, /table chats.*archived/],
    [
      "an id with a NUL",
      { characters: [characterRow({ id: "char\u00000001" })] },
      /^Row 1 of table characters cannot be imported: id: ID can only contain/,
    ],
    [
      "an id that climbs folders",
      { characters: [characterRow({ id: "../../../etc" })] },
      /table characters cannot be imported: id: ID can only contain/,
    ],
    [
      "an id of a megabyte",
      { characters: [characterRow({ id: "a".repeat(1 << 20) })] },
      /table characters cannot be imported: id: ID must be at most 128 characters$/,
    ],
    [
      "a row without an id",
      { characters: [characterRow({ id: undefined })] },
      /table characters cannot be imported: id: /,
    ],
    [
      "chat messages nested deeper than the program could write back",
      { chats: [chatRow({ messages: `[{"meta":${"[".repeat(200_000)}${"]".repeat(200_000)}}]` })] },
      /^Row 1 of table chats \(id chat0001\) cannot be imported: messages: nested more than 256 levels deep$/,
    ],
    [
      "greetings one level deeper than the limit",
      { characters: [characterRow({ greetings: `${"[".repeat(257)}${"]".repeat(257)}` })] },
      /table characters \(id char0001\) cannot be imported: greetings: nested more than 256 levels deep$/,
    ],
    [
      "a good row before a bad one",
      { chats: [chatRow({ id: "chat0002" }), chatRow({ lore: "{" })] },
      /^Row 2 of table chats \(id chat0001\)/,
    ],
  ])("refuses a file with %s, names the row and writes nothing", async (_case, tables, message) => {
    const good = { id: "tmpl0001", last_update: 1, name: "t", system_prompt: "s", template: "t" };
    const before = await counts();
    const failure = await failureOf(JSON.stringify({ version: "0.248.3", tables: { templates: [good], ...tables } }));
    expect((failure as Error).message).toMatch(message);
    expect(await counts()).toEqual(before);
  });

  it.each([
    ["not JSON", "{ nope", /JSON/],
    ["without tables", JSON.stringify({ version: "1" }), /tables/],
  ])("refuses a file %s", async (_case, text, message) => {
    const failure = await failureOf(text);
    expect((failure as Error).message).toMatch(message);
  });

  it.skipIf(!keyring)("stores an older file's preset keys in the credential store, never in the rows", async () => {
    const text = JSON.stringify({
      version: "0.1",
      tables: { generation_presets: [presetRow("pre00001", "sk-old"), presetRow("pre00002", "")] },
    });
    await importText(text);
    expect(await getSecret(presetKeyEntry("pre00001"))).toBe("sk-old");
    expect(await getSecret(presetKeyEntry("pre00002"))).toBeNull();
    const rows = await database.select<{ generation_key: string | null }>(
      "SELECT generation_key FROM generation_presets",
    );
    expect(rows).toEqual([{ generation_key: null }, { generation_key: null }]);
  });

  it.skipIf(!keyring)("resets every table, keeps the migration bookkeeping and removes the presets' keys", async () => {
    await importText(JSON.stringify({ version: "x", tables: { generation_presets: [presetRow("pre00003")] } }));
    await setSecret(presetKeyEntry("pre00003"), "sk-reset");
    await resetAllData();
    expect(Object.values(await counts())).toEqual([0, 0, 0, 0, 0, 0]);
    expect(await getSecret(presetKeyEntry("pre00003"))).toBeNull();
    const [bookkeeping] = await database.select<{ n: number }>("SELECT count(*) AS n FROM _lumivox_migrations");
    expect(bookkeeping!.n).toBeGreaterThan(0);
  });
});
