// Properties of the whole-library file against the real SQL service: an export imports back to
// the same rows, and any file either imports or fails with the library's rows as they were.
import fc from "fast-check";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { ZodError } from "zod";
import { useHarness } from "@/testing/harness";
import { anyText, isClearError, propertyTimeout, runs, textOrHuge, thrownBy, wellFormedText } from "@/testing/property";
import { REASONING_LEVELS } from "./record-parts";
import type {
  ChatMessage,
  NewCharacter,
  NewChat,
  NewGenerationPreset,
  NewInstructChat,
  NewLoreBook,
  NewTemplate,
} from "./records";
import { database } from "./database";
import type { LibraryExport } from "./library-transfer";
import {
  charactersRepository,
  chatsRepository,
  generationPresetsRepository,
  instructChatsRepository,
  loreRepository,
  templatesRepository,
} from "./repository";
import { startDataStore } from "./startup";
import { exportText, importText } from "./testing/library-file";

// Names and other plain columns are UTF-8 text in the store, which holds no lone surrogate; the
// JSON columns hold any text, a lone surrogate as an escape.
const plain = wellFormedText();
const named = plain.map((text) => `n${text}`);
const inJson = anyText();
const id = fc.stringMatching(/^[a-zA-Z0-9_-]{8,40}$/);
const whole = fc.maxSafeInteger();
// Real columns hold the 48-bit range; JSON and the store keep any double in it exactly.
const real = fc.double({ min: -140737488355328, max: 140737488355327, noNaN: true });
const some = <T>(item: fc.Arbitrary<T>) => fc.array(item, { maxLength: 3 });
const common = { id, lastUpdate: whole };

const character: fc.Arbitrary<NewCharacter> = fc.record({
  ...common,
  name: named,
  definition: textOrHuge(plain).map((text) => `d${text}`),
  greetings: some(inJson),
  tagline: plain,
  creatorNotes: fc.option(plain),
  avatar: fc.option(plain),
});
const loreBook: fc.Arbitrary<NewLoreBook> = fc.record({
  ...common,
  name: named,
  entries: some(fc.record({ id: inJson, name: inJson.map((text) => `e${text}`), content: inJson.map((t) => `c${t}`) })),
});
const variant = fc.record({ content: inJson, reasoning: inJson });
const chatMessage: fc.Arbitrary<ChatMessage> = fc.record({
  id: inJson,
  characterId: inJson,
  content: textOrHuge(inJson),
  reasoning: inJson,
  activeIndex: fc.nat(3),
  alternatives: some(variant),
});
const chat: fc.Arbitrary<NewChat> = fc.record({
  ...common,
  name: plain,
  userCharacter: plain,
  characters: some(inJson),
  lore: some(fc.record({ id: inJson, disabledEntries: some(inJson) })),
  instruction: fc.option(plain),
  createDate: whole,
  messages: some(chatMessage),
  archived: fc.boolean(),
  totalTokens: whole,
});
const instructChat: fc.Arbitrary<NewInstructChat> = fc.record({
  ...common,
  name: plain,
  systemPrompt: plain,
  createDate: whole,
  archived: fc.boolean(),
  totalTokens: whole,
  messages: some(
    fc.record({
      id: inJson,
      role: fc.constantFrom("user" as const, "assistant" as const),
      content: inJson,
      reasoning: inJson,
      activeIndex: fc.nat(3),
      alternatives: some(variant),
    }),
  ),
});
const template: fc.Arbitrary<NewTemplate> = fc.record({
  ...common,
  name: named,
  systemPrompt: named,
  template: named,
});
const preset: fc.Arbitrary<NewGenerationPreset> = fc.record({
  ...common,
  name: named,
  generationProvider: named,
  generationServer: named,
  generationModel: named,
  providerOptions: fc.option(plain),
  reasoning: fc.option(fc.constantFrom(...REASONING_LEVELS)),
  maxTokens: fc.option(whole),
  temperature: fc.option(real),
  seed: fc.option(whole),
  topK: fc.option(real),
  topP: fc.option(real),
  minP: fc.option(real),
  frequencyPenalty: fc.option(real),
  presencePenalty: fc.option(real),
});

const unique = <T extends { id?: string }>(item: fc.Arbitrary<T>) =>
  fc.uniqueArray(item, { selector: (record) => record.id, maxLength: 2 });
const library = fc.record({
  characters: unique(character),
  lore: unique(loreBook),
  chats: unique(chat),
  instructChats: unique(instructChat),
  templates: unique(template),
  presets: unique(preset),
});
type Library = typeof library extends fc.Arbitrary<infer T> ? T : never;

async function fill(records: Library): Promise<void> {
  for (const record of records.characters) await charactersRepository.create(record);
  for (const record of records.lore) await loreRepository.create(record);
  for (const record of records.chats) await chatsRepository.create(record);
  for (const record of records.instructChats) await instructChatsRepository.create(record);
  for (const record of records.templates) await templatesRepository.create(record);
  for (const record of records.presets) await generationPresetsRepository.create(record);
}

const tableNames = ["characters", "lore", "chats", "instruct_chats", "templates", "generation_presets"];

// No preset here has a key, so emptying the tables leaves nothing behind in the credential store.
async function emptyLibrary(): Promise<void> {
  for (const table of tableNames) await database.execute(`DELETE FROM ${table}`);
}

async function storedRows(): Promise<LibraryExport["tables"]> {
  return (JSON.parse(await exportText()) as LibraryExport).tables;
}

describe("the whole-library file", () => {
  useHarness();
  beforeAll(async () => {
    await startDataStore();
    // The import logs each file it reads and each failure.
    vi.spyOn(console, "log").mockImplementation(() => undefined);
    vi.spyOn(console, "error").mockImplementation(() => undefined);
  });

  it(
    "imports an export back to the same rows in every table",
    async () => {
      await fc.assert(
        fc.asyncProperty(library, async (records) => {
          await emptyLibrary();
          await fill(records);
          const file = await exportText();
          const exported = (JSON.parse(file) as LibraryExport).tables;
          await emptyLibrary();
          expect(await importText(file)).toEqual([]);
          expect(await storedRows()).toEqual(exported);
        }),
        runs(10),
      );
    },
    propertyTimeout(120_000),
  );

  // Files of the right shape with rows that are wrong in one place, and files of any shape.
  const edit = fc.record({
    table: fc.constantFrom(...tableNames),
    row: fc.nat(3),
    column: fc.oneof(fc.constantFrom("id", "name", "entries", "messages", "archived", "greetings", "seed"), anyText(6)),
    value: fc.oneof(fc.jsonValue({ maxDepth: 2 }), fc.constant(undefined)),
  });
  const editedExport = fc.tuple(library, some(edit)).map(([records, edits]) => ({ records, edits }));
  const anyShape = fc.oneof(
    fc.jsonValue({ maxDepth: 4 }).map((value) => JSON.stringify(value)),
    fc
      .dictionary(fc.oneof(fc.constantFrom(...tableNames), anyText(8)), some(fc.dictionary(anyText(8), fc.jsonValue())))
      .map((tables) => JSON.stringify({ version: "1", tables })),
    anyText(80),
  );

  // A failing statement rejects with the SQL service's own text; a file the import refuses
  // fails without words, by design.
  const isImportError = (failure: unknown) =>
    (typeof failure === "string" && failure !== "") ||
    isClearError(failure, [SyntaxError, ZodError]) ||
    (failure instanceof Error && failure.message === "" && failure.constructor.name === "RefusedImport");

  it(
    "imports any file, or fails clearly with every row as it was",
    async () => {
      await fc.assert(
        fc.asyncProperty(fc.oneof(editedExport, anyShape), library, async (input, present) => {
          await emptyLibrary();
          let file: string;
          if (typeof input === "string") file = input;
          else {
            await fill(input.records);
            const parsed = JSON.parse(await exportText()) as { tables: Record<string, Record<string, unknown>[]> };
            for (const { table, row, column, value } of input.edits) {
              const rows = parsed.tables[table] ?? [];
              const target = rows[row % Math.max(1, rows.length)];
              if (target) target[column] = value;
            }
            file = JSON.stringify(parsed);
            await emptyLibrary();
          }
          await fill(present);
          const before = await storedRows();
          const failure = await thrownBy(() => importText(file));
          if (failure === undefined) return;
          expect(isImportError(failure), String(failure)).toBe(true);
          expect(await storedRows()).toEqual(before);
        }),
        runs(15),
      );
    },
    propertyTimeout(120_000),
  );
});
