import { describe, expect, it } from "vitest";
import type { z } from "zod";
import {
  chatsInsertSchema,
  generationPresetsInsertSchema,
  insertCharacterSchema,
  instructChatsInsertSchema,
  loreInsertSchema,
  templatesInsertSchema,
} from "./records";

const character = { name: "Ada", definition: "A guide.", greetings: [], tagline: "" };
const preset = {
  name: "Local",
  generationProvider: "openai-compatible",
  generationServer: "http://127.0.0.1:8080/v1",
  generationModel: "m",
};
const message = {
  id: "m1",
  characterId: "SYSTEM_NOTE",
  content: "Hi",
  reasoning: "",
  activeIndex: 0,
  alternatives: [],
};
const chat = { name: "", userCharacter: "u", characters: ["u"], lore: [], createDate: 1, messages: [message] };
const levels = '"provider-default"|"none"|"minimal"|"low"|"medium"|"high"|"xhigh"';

type Problem = Record<string, unknown>;

function problems(schema: z.ZodType, record: unknown): Problem[] {
  const result = schema.safeParse(record);
  if (result.success) return [];
  // The failure's text is its list of problems as JSON, two blanks per level.
  expect(result.error.message).toBe(JSON.stringify(result.error.issues, null, 2));
  return JSON.parse(result.error.message) as Problem[];
}

const invalidType = (path: (string | number)[], expected: string, received: string): Problem => ({
  expected,
  code: "invalid_type",
  path,
  message: `Invalid input: expected ${expected}, received ${received}`,
});
const tooShort = (path: (string | number)[], minimum: number, message: string): Problem => ({
  origin: "string",
  code: "too_small",
  minimum,
  inclusive: true,
  path,
  message,
});
const badIdCharacters: Problem = {
  origin: "string",
  code: "invalid_format",
  format: "regex",
  pattern: "/^[a-zA-Z0-9_-]+$/",
  path: ["id"],
  message: "ID can only contain letters, numbers, underscores, and hyphens",
};

describe("record validation", () => {
  it.each<[string, z.ZodType, unknown, Problem[]]>([
    [
      "character without tagline",
      insertCharacterSchema,
      { ...character, tagline: undefined },
      [invalidType(["tagline"], "string", "undefined")],
    ],
    ["character with empty tagline", insertCharacterSchema, character, []],
    [
      "character with empty name",
      insertCharacterSchema,
      { ...character, name: "" },
      [tooShort(["name"], 1, "Name is required")],
    ],
    [
      "character without name",
      insertCharacterSchema,
      { ...character, name: undefined },
      [invalidType(["name"], "string", "undefined")],
    ],
    [
      "character with empty definition",
      insertCharacterSchema,
      { ...character, definition: "" },
      [tooShort(["definition"], 1, "Definition is required")],
    ],
    [
      "character with greetings null",
      insertCharacterSchema,
      { ...character, greetings: null },
      [invalidType(["greetings"], "array", "null")],
    ],
    [
      "character with null notes and avatar",
      insertCharacterSchema,
      { ...character, creatorNotes: null, avatar: null },
      [],
    ],
    [
      "id of four characters with a blank",
      insertCharacterSchema,
      { ...character, id: "a bc" },
      [tooShort(["id"], 8, "ID must be at least 8 characters"), badIdCharacters],
    ],
    [
      "id of 129 letters",
      insertCharacterSchema,
      { ...character, id: "a".repeat(129) },
      [
        {
          origin: "string",
          code: "too_big",
          maximum: 128,
          inclusive: true,
          path: ["id"],
          message: "ID must be at most 128 characters",
        },
      ],
    ],
    ["id of 128 letters, digits, _ and -", insertCharacterSchema, { ...character, id: "a_-1".repeat(32) }, []],
    [
      "lore entry with empty content",
      loreInsertSchema,
      { name: "World", entries: [{ id: "e", name: "Town", content: "" }] },
      [tooShort(["entries", 0, "content"], 1, "Content is required on lore entries")],
    ],
    [
      "lore entry with empty name",
      loreInsertSchema,
      { name: "World", entries: [{ id: "e", name: "", content: "x" }] },
      [tooShort(["entries", 0, "name"], 1, "Name is required on lore entries")],
    ],
    [
      "chat message with userInstruction null",
      chatsInsertSchema,
      { ...chat, messages: [{ ...message, userInstruction: null }] },
      [invalidType(["messages", 0, "userInstruction"], "string", "null")],
    ],
    ["chat message without userInstruction", chatsInsertSchema, chat, []],
    [
      "chat with archived 1",
      chatsInsertSchema,
      { ...chat, archived: 1 },
      [invalidType(["archived"], "boolean", "number")],
    ],
    [
      "chat with createDate 1.5",
      chatsInsertSchema,
      { ...chat, createDate: 1.5 },
      [
        {
          expected: "int",
          format: "safeint",
          code: "invalid_type",
          path: ["createDate"],
          message: "Invalid input: expected int, received number",
        },
      ],
    ],
    [
      "instruct message with role system",
      instructChatsInsertSchema,
      { name: "", createDate: 1, messages: [{ ...message, characterId: undefined, role: "system" }] },
      [
        {
          code: "invalid_value",
          values: ["user", "assistant"],
          path: ["messages", 0, "role"],
          message: 'Invalid option: expected one of "user"|"assistant"',
        },
      ],
    ],
    [
      "template with empty texts",
      templatesInsertSchema,
      { name: "", systemPrompt: "", template: "" },
      [
        tooShort(["name"], 1, "Name is required"),
        tooShort(["systemPrompt"], 1, "System prompt is required"),
        tooShort(["template"], 1, "Template content is required"),
      ],
    ],
    [
      "preset with empty connection",
      generationPresetsInsertSchema,
      { ...preset, generationProvider: "", generationServer: "", generationModel: "" },
      [
        tooShort(["generationProvider"], 1, "Generation provider is required"),
        tooShort(["generationServer"], 1, "Generation server is required"),
        tooShort(["generationModel"], 1, "Generation model is required"),
      ],
    ],
    ["preset with any provider text", generationPresetsInsertSchema, { ...preset, generationProvider: "other" }, []],
    [
      "preset with maxTokens 1.5",
      generationPresetsInsertSchema,
      { ...preset, maxTokens: 1.5 },
      [
        {
          expected: "int",
          format: "safeint",
          code: "invalid_type",
          path: ["maxTokens"],
          message: "Invalid input: expected int, received number",
        },
      ],
    ],
    ["preset with temperature 1.5", generationPresetsInsertSchema, { ...preset, temperature: 1.5 }, []],
    [
      "preset with every number null",
      generationPresetsInsertSchema,
      {
        ...preset,
        maxTokens: null,
        temperature: null,
        seed: null,
        topK: null,
        topP: null,
        minP: null,
        frequencyPenalty: null,
        presencePenalty: null,
        reasoning: null,
        providerOptions: null,
        generationKey: null,
      },
      [],
    ],
    [
      "preset with reasoning outside the levels",
      generationPresetsInsertSchema,
      { ...preset, reasoning: "extreme" },
      [
        {
          code: "invalid_value",
          values: ["provider-default", "none", "minimal", "low", "medium", "high", "xhigh"],
          path: ["reasoning"],
          message: `Invalid option: expected one of ${levels}`,
        },
      ],
    ],
    [
      "preset with temperature NaN",
      generationPresetsInsertSchema,
      { ...preset, temperature: Number.NaN },
      [
        {
          expected: "number",
          code: "invalid_type",
          received: "NaN",
          path: ["temperature"],
          message: "Invalid input: expected number, received NaN",
        },
      ],
    ],
    [
      "preset with topP Infinity",
      generationPresetsInsertSchema,
      { ...preset, topP: Number.POSITIVE_INFINITY },
      [
        {
          expected: "number",
          code: "invalid_type",
          received: "Infinity",
          path: ["topP"],
          message: "Invalid input: expected number, received Infinity",
        },
      ],
    ],
    [
      "preset with topK beyond the real range",
      generationPresetsInsertSchema,
      { ...preset, topK: 140737488355328 },
      [
        {
          origin: "number",
          code: "too_big",
          maximum: 140737488355327,
          inclusive: true,
          path: ["topK"],
          message: "Too big: expected number to be <=140737488355327",
        },
      ],
    ],
    [
      "preset with seed beyond the safe range",
      generationPresetsInsertSchema,
      { ...preset, seed: -(2 ** 60) },
      [
        {
          code: "too_small",
          minimum: -9007199254740991,
          note: "Integers must be within the safe integer range.",
          origin: "int",
          inclusive: true,
          path: ["seed"],
          message: "Too small: expected int to be >=-9007199254740991",
        },
        {
          origin: "number",
          code: "too_small",
          minimum: -9007199254740991,
          inclusive: true,
          path: ["seed"],
          message: "Too small: expected number to be >=-9007199254740991",
        },
      ],
    ],
    [
      "preset with providerOptions an object",
      generationPresetsInsertSchema,
      { ...preset, providerOptions: {} },
      [invalidType(["providerOptions"], "string", "object")],
    ],
  ])("%s", (_name, schema, record, expected) => {
    expect(problems(schema, record)).toEqual(expected);
  });

  it("drops unknown fields at every level but keeps unknown meta keys after the known ones", () => {
    const saved = chatsInsertSchema.parse({
      ...chat,
      colour: "red",
      lore: [{ id: "book", disabledEntries: [], open: true }],
      messages: [
        {
          ...message,
          timestamp: 5,
          meta: { extra: [1], tokens: 3, model: "m" },
          alternatives: [{ content: "a", reasoning: "", stale: true, meta: { z: 1 } }],
        },
      ],
    });
    expect(JSON.stringify(saved)).toBe(
      JSON.stringify({
        name: "",
        userCharacter: "u",
        characters: ["u"],
        lore: [{ id: "book", disabledEntries: [] }],
        createDate: 1,
        messages: [
          {
            id: "m1",
            characterId: "SYSTEM_NOTE",
            content: "Hi",
            reasoning: "",
            meta: { model: "m", tokens: 3, extra: [1] },
            activeIndex: 0,
            alternatives: [{ content: "a", reasoning: "", meta: { z: 1 } }],
          },
        ],
      }),
    );
  });

  it("reports problems in field order, several per field", () => {
    const found = problems(insertCharacterSchema, {
      id: "a b",
      lastUpdate: "now",
      name: "",
      definition: 5,
      greetings: [1],
    });
    expect(found.map((problem) => [problem.path, problem.message])).toEqual([
      [["id"], "ID must be at least 8 characters"],
      [["id"], "ID can only contain letters, numbers, underscores, and hyphens"],
      [["lastUpdate"], "Invalid input: expected number, received string"],
      [["name"], "Name is required"],
      [["definition"], "Invalid input: expected string, received number"],
      [["greetings", 0], "Invalid input: expected string, received number"],
      [["tagline"], "Invalid input: expected string, received undefined"],
    ]);
  });
});
