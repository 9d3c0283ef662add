// The formatter's output for any text, in a real browser engine (the sanitiser needs one): every
// element and attribute is on the allow-lists, and the sanitiser passes it again unchanged.
import fc from "fast-check";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { anyText, propertyTimeout, runs } from "../../../page/testing/property";
import type { Session } from "../browser";
import { openFixturePage } from "./chat-page";

// Markdown, HTML and the characters between them, sound and broken.
const piece = fc.oneof(
  anyText(6),
  fc.constantFrom(
    '"',
    "'",
    "`",
    "```",
    "~~~",
    "\n",
    "\n\n",
    "*",
    "**",
    "_",
    "~~",
    "# ",
    "> ",
    "- ",
    "1. ",
    "- [x] ",
    "|a|b|\n|-|:-|\n",
    "[a](https://e.com 't')",
    "[a](javascript:alert(1))",
    "![i](x.png)",
    "<https://e.com>",
    "&amp;",
    "&#8220;",
    "&#x3c;",
    "<a href='x' title=\"",
    "</a>",
    "<p>",
    "<q>",
    "</q>",
    "<pre>",
    "</pre>",
    "<code>",
    "<table><tr><td>",
    "</td></tr></table>",
    "<details open><summary>s</summary>",
    "<img src=x onerror=alert(1)>",
    "<svg><g/onload=alert(1)>",
    "<math><mi xlink:href=x>",
    "<style>",
    "<template>",
    "<noscript>",
    "<textarea>",
    "<title>",
    "<select><option>",
    "<form>",
    "<iframe srcdoc='<b>'>",
    "<!--",
    "-->",
    "<![CDATA[",
    "]]>",
    "<span data-message-id=x aria-hidden=true class=c style=x>",
    "</span>",
    "<div class='code-block-wrapper relative'>",
    "</div>",
    "<button type=button>",
  ),
);
const messageText = fc.array(piece, { maxLength: 16 }).map((pieces) => pieces.join(""));

describe("formatText for any text", () => {
  let session: Session;
  beforeAll(async () => {
    session = await openFixturePage();
  });
  afterAll(async () => {
    await session?.close();
  });

  // What is wrong with the formatted HTML of `text`: each element or attribute outside the lists,
  // and the HTML the sanitiser makes of it when it differs.
  const problemsOf = (text: string) =>
    session.page.evaluate((message) => {
      const { formatText, sanitizedFragment, allowedTags, allowedAttributes } = window.chatFixture!;
      const holder = document.createElement("template");
      holder.innerHTML = formatText(message);
      const problems: string[] = [];
      // Copy buttons are added after the sanitiser: each wrapper holds its button and one pre.
      for (const wrapper of Array.from(holder.content.querySelectorAll("div.code-block-wrapper"))) {
        const [button, pre, ...more] = Array.from(wrapper.children);
        if (button?.tagName !== "BUTTON" || pre?.tagName !== "PRE" || more.length > 0)
          problems.push(`a copy wrapper of another shape: ${wrapper.outerHTML}`);
        button?.remove();
        wrapper.replaceWith(...Array.from(wrapper.childNodes));
      }
      for (const element of Array.from(holder.content.querySelectorAll("*"))) {
        const tag = element.tagName.toLowerCase();
        if (!allowedTags.includes(tag)) problems.push(`element ${tag}`);
        for (const { name } of Array.from(element.attributes))
          if (!allowedAttributes.includes(name)) problems.push(`attribute ${name} on ${tag}`);
      }
      const html = holder.innerHTML;
      const again = document.createElement("template");
      const fragment = sanitizedFragment(html);
      if (fragment) again.content.append(fragment);
      if (again.innerHTML !== html) problems.push(`sanitised again: ${html} -> ${again.innerHTML}`);
      return problems;
    }, text);

  it(
    "holds only allowed elements and attributes, and passes the sanitiser again unchanged",
    async () => {
      await fc.assert(
        fc.asyncProperty(messageText, async (text) => {
          expect(await problemsOf(text)).toEqual([]);
        }),
        runs(400),
      );
    },
    propertyTimeout(60_000),
  );

  it(
    "gives a text that grew and finished the same HTML as the whole text",
    async () => {
      const blocks = fc.array(fc.oneof(messageText, fc.constant("\n\n"), fc.constant("\n\n\n")), { maxLength: 12 });
      await fc.assert(
        fc.asyncProperty(blocks, fc.integer({ min: 1, max: 9 }), async (parts, step) => {
          const text = parts.join("");
          const [[whole, finished]] = await session.page.evaluate(
            ({ text, step }) => window.chatFixture!.finishedTexts(text, [text.length], step),
            { text, step },
          );
          expect(finished).toBe(whole);
        }),
        runs(300),
      );
    },
    propertyTimeout(60_000),
  );
});
