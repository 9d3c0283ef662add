// Properties of the instruct-chat file against the real store: a chat written to a file comes back
// whole, and any text imports as a chat or fails clearly with nothing written.
import fc from "fast-check";
import { beforeAll, describe, expect, it } from "vitest";
import { ZodError } from "zod";
import { database, openDatabase } from "@/data/database";
import type { InstructChat, InstructMessage, MessageVariant } from "@/data/records";
import { instructChatsRepository } from "@/data/repository";
import { useHarness } from "@/testing/harness";
import { anyText, isClearError, propertyTimeout, runs, textOrHuge, thrownBy, wellFormedText } from "@/testing/property";
import { instructChatFileText, instructChatFromFile } from "./instruct-chat-file";

// The file is JSON, which holds any text (a lone surrogate as an escape). The store keeps the
// messages as JSON text too, but names and prompts as UTF-8 text, which holds no lone surrogate.
const text = anyText();
const finite = fc.double({ noNaN: true, noDefaultInfinity: true }).filter((value) => !Object.is(value, -0));
const meta = fc.record(
  {
    model: text,
    createdAt: finite,
    tokens: fc.nat(),
    // Unknown members are kept.
    // As JSON writes it: -0 at any depth is written as 0.
    extra: fc.jsonValue({ maxDepth: 3 }).map((value): unknown => JSON.parse(JSON.stringify(value))),
  },
  { requiredKeys: [] },
);
const variant: fc.Arbitrary<MessageVariant> = fc.record(
  { content: textOrHuge(text), reasoning: text, meta },
  { requiredKeys: ["content", "reasoning"] },
);
const message: fc.Arbitrary<InstructMessage> = fc
  .record(
    {
      id: text,
      role: fc.constantFrom("user" as const, "assistant" as const),
      content: textOrHuge(text),
      reasoning: text,
      meta,
      alternatives: fc.array(variant, { maxLength: 3 }),
    },
    { requiredKeys: ["id", "role", "content", "reasoning", "alternatives"] },
  )
  .chain((shape) => fc.nat(shape.alternatives.length).map((activeIndex) => ({ ...shape, activeIndex })));
const wholeNumber = fc.maxSafeInteger();
const chat: fc.Arbitrary<InstructChat> = fc.record({
  id: fc.stringMatching(/^[a-zA-Z0-9_-]{8,32}$/),
  lastUpdate: wholeNumber,
  name: wellFormedText(),
  systemPrompt: wellFormedText().map((prompt) => `s${prompt}`),
  createDate: wholeNumber.filter((date) => date !== 0),
  archived: fc.boolean(),
  totalTokens: wholeNumber,
  messages: fc.array(message, { maxLength: 4 }),
});

// Files as they come: written by us, damaged, of another shape, or no JSON at all.
const members = fc.dictionary(
  fc.constantFrom("name", "systemPrompt", "createDate", "totalTokens", "messages", "archived", "id"),
  fc.oneof(fc.jsonValue({ maxDepth: 3 }), fc.array(fc.jsonValue({ maxDepth: 2 }), { maxLength: 3 })),
);
const anyFile = fc.oneof(
  chat.map(instructChatFileText),
  chat.chain((record) =>
    fc.array(fc.tuple(fc.nat(), fc.string({ maxLength: 2 })), { minLength: 1, maxLength: 4 }).map((changes) => {
      let file = instructChatFileText(record);
      for (const [at, replacement] of changes) {
        const place = at % file.length;
        file = file.slice(0, place) + replacement + file.slice(place + 1);
      }
      return file;
    }),
  ),
  members.map((value) => JSON.stringify(value)),
  fc.jsonValue().map((value) => JSON.stringify(value)),
  anyText(60),
);

describe("the instruct-chat file", () => {
  useHarness();
  beforeAll(async () => {
    await openDatabase();
  });

  const rowCount = async () => (await database.select<{ n: number }>("SELECT count(*) AS n FROM instruct_chats"))[0]!.n;

  it(
    "gives back a chat written to it as a new chat, not archived, through the store",
    async () => {
      await fc.assert(
        fc.asyncProperty(chat, async (written) => {
          const id = await instructChatsRepository.create(instructChatFromFile(instructChatFileText(written)));
          const { lastUpdate: _lastUpdate, ...read } = await instructChatsRepository.get(id);
          const { lastUpdate: _written, ...expected } = written;
          expect(read).toEqual({ ...expected, id, archived: false });
          expect(id).not.toBe(written.id);
          await instructChatsRepository.delete(id);
        }),
        runs(25),
      );
    },
    propertyTimeout(120_000),
  );

  it(
    "imports any text as a chat, or fails with the parser's or validator's words and writes nothing",
    async () => {
      await fc.assert(
        fc.asyncProperty(anyFile, async (file) => {
          const before = await rowCount();
          const failure = await thrownBy(() => instructChatsRepository.create(instructChatFromFile(file)));
          if (failure === undefined) {
            expect(await rowCount()).toBe(before + 1);
            return;
          }
          expect(isClearError(failure, [SyntaxError, ZodError]), String(failure)).toBe(true);
          expect(await rowCount()).toBe(before);
        }),
        runs(100),
      );
    },
    propertyTimeout(120_000),
  );
});
