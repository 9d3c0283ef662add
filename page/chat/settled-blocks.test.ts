import { describe, expect, it } from "vitest";
import { scanSettled, settledLength } from "./settled-blocks";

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

  it("reads on from where it stopped as the text grows, to the same end as one reading", () => {
    const whole = "One.\n\n```\na\n\nb\n```\n\nTwo.\n~~~\n\nc";
    let scan = scanSettled("");
    for (let length = 1; length <= whole.length; length++) {
      scan = scanSettled(whole.slice(0, length), scan);
      expect(scan).toEqual(scanSettled(whole.slice(0, length)));
    }
    expect(whole.slice(0, scan.settled)).toBe("One.\n\n```\na\n\nb\n```\n");
  });
});
