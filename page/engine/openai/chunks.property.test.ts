import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { runs } from "@/testing/property";
import { commonChunk, completionChunkSchema } from "./chunks";

// Values of each field's right type, of a wrong one, or missing.
const some = (right: fc.Arbitrary<unknown>) =>
  fc.option(fc.oneof(right, right, fc.constant(null), fc.jsonValue({ maxDepth: 1 })), { nil: undefined });
const text = some(fc.string({ maxLength: 4 }));
const delta = fc.record(
  {
    role: some(fc.constantFrom("assistant", "", "user")),
    content: text,
    reasoning_content: text,
    reasoning: text,
    tool_calls: some(fc.array(fc.jsonValue({ maxDepth: 1 }), { maxLength: 1 })),
  },
  { requiredKeys: [] },
);
const choice = fc.record(
  { delta: fc.oneof(delta, some(delta)), finish_reason: text, index: fc.nat(2) },
  { requiredKeys: [] },
);
const chunk = fc.record(
  {
    id: text,
    created: some(fc.integer()),
    model: text,
    object: fc.constant("chat.completion.chunk"),
    choices: fc.oneof(
      fc.array(choice, { maxLength: 2 }),
      fc.array(choice, { minLength: 1, maxLength: 1 }),
      some(choice),
    ),
    usage: some(fc.record({ total_tokens: fc.nat() })),
  },
  { requiredKeys: [] },
);

describe("the common chunk", () => {
  it("is taken without the schema only as the schema takes it, with the same text", () => {
    let common = 0;
    fc.assert(
      fc.property(fc.oneof(chunk, fc.jsonValue({ maxDepth: 2 })), (value) => {
        const quick = commonChunk(value);
        const parsed = completionChunkSchema.safeParse(value);
        if (quick === undefined) return;
        common++;
        expect(parsed.success).toBe(true);
        const [quickChoice] = quick.choices;
        const [parsedChoice] = parsed.data!.choices;
        expect({ ...quickChoice?.delta, usage: quick.usage }).toMatchObject({
          ...parsedChoice?.delta,
          usage: parsed.data!.usage,
        });
      }),
      runs(2000),
    );
    expect(common).toBeGreaterThan(20);
  });
});
