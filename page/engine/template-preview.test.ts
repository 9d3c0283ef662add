import { describe, expect, it } from "vitest";
import { defaultTemplate } from "./prompt";
import { previewTemplate } from "./template-preview";

describe("template preview", () => {
  it.each([
    ["the characters", "{{ characters }}", "Alice: A character named Alice.\nBob: A character named Bob."],
    ["the lore", "{{ lore }}", "Example Lorebook\nExample Entry\nThis would be the text for a lore entry.\n"],
    ["the instruction", "{{ instruction }}", "Alice and Bob have a friendly conversation about their day."],
    [
      "the chat",
      "{{ chat }}",
      "Alice: Hi Bob! How was your day?\nBob: Hey Alice! It was good, thanks for asking. How about yours?\n",
    ],
    ["an unknown variable as empty text", "[{{ weather }}]{% if mood %}x{% endif %}", "[]"],
    [
      "filters and loops",
      "{% assign n = characters | split: '\n' %}{{ n.size }} {{ chat | upcase | truncate: 9 }}",
      "2 ALICE:...",
    ],
  ])("renders %s with the sample", async (_name, template, expected) => {
    expect(await previewTemplate(template)).toBe(expected);
  });

  it("renders the built-in template in full", async () => {
    expect(await previewTemplate(defaultTemplate.template)).toBe(
      [
        "Alice: A character named Alice.",
        "Bob: A character named Bob.",
        "",
        "Use the following background information as lore.",
        "Example Lorebook",
        "Example Entry",
        "This would be the text for a lore entry.",
        "",
        "",
        "Alice and Bob have a friendly conversation about their day.",
        "",
        "Chat Log:",
        "Alice: Hi Bob! How was your day?",
        "Bob: Hey Alice! It was good, thanks for asking. How about yours?",
        "",
      ].join("\n"),
    );
  });

  it.each([
    ["an unclosed tag", "{% if characters %}open"],
    ["an unknown tag", "{% frobnicate %}"],
    ["a file include", "{% include 'secrets.txt' %}"],
  ])("fails on %s", async (_name, template) => {
    await expect(previewTemplate(template)).rejects.toThrow();
  });
});
