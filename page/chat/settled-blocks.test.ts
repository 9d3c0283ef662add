import { describe, expect, it } from "vitest";
import { SettledLines, settledLength } from "./settled-blocks";

describe("the settled blocks of a growing text", () => {
  it.each([
    ["one unfinished paragraph", "Hello there", ""],
    ["a finished paragraph", "One.\n\nTwo", "One.\n"],
    ["the last of several blank lines", "One.\n\nTwo.\n\n\nThree", "One.\n\nTwo.\n\n"],
    ["a blank line with spaces", "One.\n   \nTwo", "One.\n"],
    ["a blank line inside an open fence", "One.\n\n```js\na\n\nb", "One.\n"],
    ["a blank line after a closed fence", "```\na\n\nb\n```\n\nNext", "```\na\n\nb\n```\n"],
    ["a shorter closing run, which does not close", "````\na\n```\n\nb", ""],
    ["a tilde fence closed only by tildes", "~~~\na\n```\n\nb\n~~~\n\nc", "~~~\na\n```\n\nb\n~~~\n"],
    ["a fence indented four spaces, which is code", "    ```\n\nb", "    ```\n"],
    ["a text that opens with a blank line", "\nOne", ""],
  ])("%s", (_, text, settled) => {
    expect(text.slice(0, settledLength(text))).toBe(settled);
  });

  it.each([
    ["one character", 1],
    ["seven characters", 7],
  ])("reads a text given in pieces of %s to the same end as one reading", (_, size) => {
    const whole = "One.\n\n```\na\n\nb\n```\n\nTwo.\n~~~\n\nc";
    const lines = new SettledLines();
    for (let length = 0; length < whole.length; length += size) {
      lines.add(whole.slice(length, length + size));
      expect(lines.settled).toBe(settledLength(whole.slice(0, length + size)));
    }
    expect(whole.slice(0, lines.settled)).toBe("One.\n\n```\na\n\nb\n```\n");
  });

  it.each([
    ["a long line, then a blank one", `${"word ".repeat(200)}\n \nNext`, 1001],
    ["a long line of spaces, which is blank", `One.\n${" ".repeat(600)}\nNext`, 5],
    ["a long opening fence", `${"`".repeat(300)}js\n\n${"`".repeat(299)}\n\n${"`".repeat(300)}\n\nc`, 906],
    ["a long line that opens like a fence", `~~~ ${"x".repeat(400)}\n\n~~~\n\nc`, 410],
  ])("keeps of a long line what decides it: %s", (_, text, settled) => {
    const lines = new SettledLines();
    for (const piece of text.match(/[^]{1,50}/g)!) lines.add(piece);
    expect(lines.settled).toBe(settled);
    expect(settledLength(text)).toBe(settled);
  });
});
