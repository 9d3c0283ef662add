import { describe, expect, it } from "vitest";
import { z } from "zod";
import { insertCharacterSchema } from "@/data/records";
import { rootErrorText } from "./error-text";

function validationFailure(schema: z.ZodType, value: unknown): z.ZodError {
  const result = schema.safeParse(value);
  if (result.success) throw new Error("expected a validation failure");
  return result.error;
}

describe("the root's error text", () => {
  it("shows a record's three problems as three capitalised lines without field paths", () => {
    const failure = validationFailure(insertCharacterSchema, { name: "", greetings: [], tagline: "" });
    const text = rootErrorText(failure);
    const lines = text?.split("\n") ?? [];
    expect(lines).toHaveLength(failure.issues.length);
    expect(lines.length).toBeGreaterThanOrEqual(2);
    for (const line of lines) {
      expect(line[0]).toBe(line[0]?.toUpperCase());
      expect(line).not.toMatch(/ at |"path"|definition"|name"/);
    }
    expect(lines).toContain("Name is required");
  });

  it.each([
    [
      "lower-case messages",
      z.object({ a: z.string().refine(() => false, "must be long"), b: z.number(), c: z.string().min(2, "too short") }),
      { a: "x", b: "y", c: "z" },
      "Must be long\nInvalid input: expected number, received string\nToo short",
    ],
    [
      "a failed choice between alternatives",
      z.object({ value: z.union([z.string(), z.number()]) }),
      { value: true },
      "Invalid input: expected string, received boolean or Invalid input: expected number, received boolean",
    ],
    [
      "alternatives with the same text",
      z.union([z.string().min(3, "too short"), z.string().min(3, "too short")]),
      "a",
      "Too short",
    ],
  ])("words %s", (_name, schema, value, expected) => {
    expect(rootErrorText(validationFailure(schema, value))).toBe(expected);
  });

  it("shows at most 99 of 120 problems", () => {
    const failure = validationFailure(
      z.array(z.string()),
      Array.from({ length: 120 }, (_, i) => i),
    );
    expect(failure.issues).toHaveLength(120);
    const lines = rootErrorText(failure)?.split("\n");
    expect(lines).toHaveLength(99);
    expect(new Set(lines)).toEqual(new Set(["Invalid input: expected string, received number"]));
  });

  it("uses a validation failure's own message when it lists no problems", () => {
    const failure = new z.ZodError([]);
    expect(rootErrorText(failure)).toBe(failure.message);
  });

  it.each([
    ["a thrown text", "Message already in progress", "Message already in progress"],
    ["an error with a message", new Error("Chat not found"), "Chat not found"],
    ["an object with a message", { message: "plain" }, "plain"],
    ["an empty text", "", undefined],
    ["an error without a message", new Error(""), undefined],
    ["nothing", undefined, undefined],
    ["null", null, undefined],
    ["a number", 42, undefined],
  ])("words %s", (_name, failure, expected) => {
    expect(rootErrorText(failure)).toBe(expected);
  });
});
