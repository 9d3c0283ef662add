// The Settings screen's whole-library export, reset and import in the real program.
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  answerFileDialog,
  byCss,
  byRole,
  byText,
  click,
  open,
  readDatabase,
  removeFolders,
  screenshot,
  startProgram,
  waitUntil,
  type Program,
} from "../kit";

describe("whole-library transfer", () => {
  let program: Program;
  const files = mkdtempSync(join(tmpdir(), "lumivox-transfer-files-"));
  beforeAll(async () => {
    program = await startProgram({
      seed: [
        ["INSERT INTO lore (id, last_update, name, entries) VALUES ('lore0001', 1, 'World', '[]')"],
        [
          "INSERT INTO chats (id, last_update, name, user_character, characters, lore, create_date, messages, archived, total_tokens) VALUES ('chat0001', 1, 'Tea', 'u', '[]', '[]', 1, '[]', 1, 9)",
        ],
      ],
      path: "/settings",
    });
  });
  afterAll(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
  });

  it("exports, resets and imports the library back", async () => {
    const { driver } = program;
    await byRole(driver, "combobox", "Theme");
    await screenshot(driver, "settings");

    await click(driver, "button", "Export Data");
    const exported = join(files, "library.txt");
    await answerFileDialog("save", exported);
    await waitForFile(exported);
    const text = readFileSync(exported, "utf8");
    const file = JSON.parse(text) as { tables: Record<string, unknown[]> };
    // Built piece by piece in a worker, the text is still the one the whole value writes.
    expect(text).toBe(JSON.stringify(file, null, 2));
    expect(Object.keys(file.tables)).toEqual([
      "chats",
      "generation_presets",
      "instruct_chats",
      "lore",
      "templates",
      "characters",
    ]);
    expect(file.tables.chats).toHaveLength(1);

    await click(driver, "button", "Reset Data");
    await byText(driver, "All data has been reset");

    // The web view's own file chooser belongs to the WebDriver session, which fills it with the
    // files sent to the input.
    const chooseFile = async () => (await byCss(driver, "input[type=file]")).sendKeys(exported);
    await chooseFile();
    await byText(driver, "Data imported successfully");

    // The same file a second time: every row exists already.
    await chooseFile();
    await byText(driver, "Import failed: Unknown error");

    await program.stop();
    const counts = readDatabase(
      program,
      "SELECT (SELECT count(*) FROM chats) AS chats, (SELECT count(*) FROM lore) AS lore, (SELECT archived FROM chats) AS archived",
    );
    expect(counts).toEqual([{ chats: 1, lore: 1, archived: 1 }]);
  });
});

describe("files and keys the library cannot take", () => {
  let program: Program;
  const files = mkdtempSync(join(tmpdir(), "lumivox-transfer-files-"));
  const importFile = async (name: string, tables: Record<string, unknown[]>) => {
    const path = join(files, name);
    writeFileSync(path, JSON.stringify({ version: "0.248.3", exported_at: "2025-01-02T03:04:05.678Z", tables }));
    await (await byCss(program.driver, "input[type=file]")).sendKeys(path);
  };
  const toast = (text: string) => byText(program.driver, text);
  beforeAll(async () => {
    program = await startProgram({ secretService: false });
    await open(program.driver, "/settings");
  });
  afterAll(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
  });

  it("takes the first click on the screen it started on", async () => {
    await click(program.driver, "button", "Regenerate Thumbnail Cache");
    await toast("Thumbnail cache cleared");
  });

  it("refuses a file whose chat no screen could read and names the row", async () => {
    await importFile("hostile.txt", {
      lore: [{ id: "lore0002", last_update: 1, name: "Kept out", entries: "[]" }],
      chats: [
        {
          id: "chat0002",
          last_update: 1,
          name: "Broken",
          user_character: "u",
          characters: "[]",
          lore: "[]",
          create_date: 1,
          messages: "not json",
          archived: 0,
          total_tokens: 0,
        },
      ],
    });
    await toast("Import failed: Row 1 of table chats (id chat0002) cannot be imported: messages: not valid JSON");
  });

  it("imports a file's rows without a credential store and names the keys it could not store", async () => {
    await importFile("keys.txt", {
      generation_presets: [
        {
          id: "pre00001",
          last_update: 1,
          name: "Keyed",
          generation_provider: "openai-compatible",
          generation_server: "http://127.0.0.1:9",
          generation_model: "m",
          generation_key: "sk-kept-out",
        },
      ],
    });
    await toast("Data imported successfully");
    await toast(
      "The rows are imported, but the credential store did not take these API keys: Keyed (pre00001). no Secret Service answered: ",
    );

    await program.stop();
    expect(
      readDatabase(
        program,
        "SELECT (SELECT count(*) FROM chats) AS chats, (SELECT count(*) FROM lore) AS lore, (SELECT group_concat(name) FROM generation_presets) AS presets, (SELECT count(generation_key) FROM generation_presets) AS keys",
      ),
    ).toEqual([{ chats: 0, lore: 0, presets: "Keyed", keys: 0 }]);
  });
});

async function waitForFile(path: string): Promise<void> {
  await waitUntil(() => {
    try {
      return readFileSync(path).length > 0;
    } catch {
      return false;
    }
  });
}
