// The message formatter in a real browser engine: Markdown, quotes, dialogue, sanitising and
// copy buttons.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Session } from "../browser";
import { openFixturePage } from "./chat-page";

const copyButton =
  '<div class="code-block-wrapper relative"><button type="button" class="copy-code-btn btn btn-xs btn-ghost absolute top-1 right-1 z-10 opacity-60 hover:opacity-100">Copy</button>';

const cases: [string, string, string][] = [
  ["dialogue in one sentence", 'She said "hello there" and left.', "<p>She said <q>hello there</q> and left.</p>\n"],
  ["quotes across two paragraphs", '"Open one\n\nclose two"', "<p>“Open one</p>\n<p>close two”</p>\n"],
  ["quotes across a line break", '"line one\nline two"', "<p><q>line one<br>line two</q></p>\n"],
  ["quotes in inline code", 'Use `"x"` now', '<p>Use <code>"x"</code> now</p>\n'],
  [
    "quotes in a code block",
    '```js\nconst a = "b";\n```',
    `${copyButton}<pre><code>const a = "b";\n</code></pre></div>\n`,
  ],
  ["an escaped quote", 'A \\"quote\\" here', '<p>A "quote" here</p>\n'],
  ["apostrophes and single quotes", "it's 'quoted'", "<p>it’s ‘quoted’</p>\n"],
  ["a script with its content", "a<script>alert(1)</script>b", "<p>ab</p>\n"],
  ["an element outside the list", "<font color=red>red</font>", "<p>red</p>\n"],
  ["a javascript link", "[x](javascript:alert(1))", "<p><a>x</a></p>\n"],
  ["a link with a title", '[y](https://e.com "t")', '<p><a href="https://e.com" title="t">y</a></p>\n'],
  ["the empty text", "", ""],
  ["a character reference", "AT&amp;T &copy;", "<p>AT&amp;T ©</p>\n"],
  ["an ordered list from 3", "3. c\n4. d", "<ol>\n<li>c</li>\n<li>d</li>\n</ol>\n"],
  ["a task list", "- [x] done", "<ul>\n<li> done</li>\n</ul>\n"],
  [
    "an aligned table",
    "| a |\n|:-|\n| 1 |",
    "<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n<tbody><tr>\n<td>1</td>\n</tr>\n</tbody></table>\n",
  ],
  ["a heading and emphasis", "# H\n*e*", "<h1>H</h1>\n<p><em>e</em></p>\n"],
  [
    "data and aria attributes",
    '<span data-message-id="other" aria-hidden="true" title="t">x</span>',
    '<p><span title="t">x</span></p>\n',
  ],
];

const attacks = [
  '<a title="<pre><img src=x onerror=alert(1)>">t</a>',
  '<a title="</pre><img src=x onerror=alert(1)>">t</a>\n\n```\ncode\n```',
  "<img src=x onerror=alert(1)>",
  '<img src="javascript:alert(1)">',
  "[a](JaVaScRiPt:alert(1))",
  "[a](&#106;avascript:alert(1))",
  '<a href="java\tscript:alert(1)">t</a>',
  "<svg><script>alert(1)</script></svg>",
  '<math><mi xlink:href="javascript:alert(1)">x</mi></math>',
  "<details open ontoggle=alert(1)><summary>s</summary></details>",
  '<div style="background:url(javascript:alert(1))" onclick="alert(1)">d</div>',
  '<iframe src="javascript:alert(1)"></iframe>',
  "![x](javascript:alert(1))",
  '<form action="javascript:alert(1)"><button>b</button></form>',
  '"<img src=x onerror=alert(1)>"',
  "`<img src=x onerror=alert(1)>`",
  '<a href="data:text/html,<script>alert(1)</script>">d</a>',
];

describe("formatText", () => {
  let session: Session;
  beforeAll(async () => {
    session = await openFixturePage();
  });
  afterAll(async () => {
    await session?.close();
  });

  const format = (texts: string[]) =>
    session.page.evaluate((all) => all.map((text) => window.chatFixture!.formatText(text)), texts);

  it("renders each case as its exact HTML", async () => {
    const results = await format(cases.map(([, text]) => text));
    expect(cases.map(([name], index) => [name, results[index]])).toEqual(cases.map(([name, , html]) => [name, html]));
  });

  it("formats a growing text as the whole text at every length", async () => {
    const text = [
      '# A reply\n\nShe said "come in" and *smiled*.\nA second line.\n\n',
      "```js\nconst a = 1;\n\nconst b = 2;\n```\n\n",
      '"Open one\n\nclose two"\n\n- one\n- two\n\n| a |\n|:-|\n| 1 |\n\n',
      "~~~\n```\n\n~~~\n\nThe **end** of it.",
    ].join("");
    const lengths = Array.from({ length: text.length + 1 }, (_, length) => length);
    const [views, whole] = await session.page.evaluate(
      ({ text, lengths }) => {
        const { formatText, growingViews } = window.chatFixture!;
        return [growingViews(text, lengths), lengths.map((length) => formatText(text.slice(0, length)))] as const;
      },
      { text, lengths },
    );
    const differing = lengths.filter(
      (length) => views[length]!.settled.join("") + views[length]!.tail !== whole[length],
    );
    expect(differing).toEqual([]);
    expect(views.every((view) => view.plainTail.length === 0)).toBe(true);
  });

  it("gives a finished growing text the same HTML as the whole text", async () => {
    const texts = [
      '# A reply\n\nShe said "come in" and *smiled*.\nA second line.\n\n"Open one\n\nclose two"\n\n> quoted\n> on\n\nafter',
      "```js\nconst a = 1;\n\nconst b = 2;\n```\n\n~~~\n```\n\n~~~\n\nThe **end** of it.\n\n```py\nopen = True\n\nstill",
      "- one\n- two\n\nText.\n\n1. a\n2. b\n\n| a | b |\n|:-|-:|\n| 1 | 2 |\n\n***\n\nLast\n\n",
      "- loose\n\n- list\n\n3) more\n\n   4) items",
      "Para\n\n    indented\n\n    code\n\nend",
      "See [a].\n\nMore.\n\n[a]: https://e.com",
      "<details>\n\ninside\n\n</details>\n\n<https://e.com>",
      "One\n\u00a0\nparagraph\n\nnext",
      "```a`b\n\nnot code\n```\n\nafter",
      Array.from({ length: 40 }, (_, index) => `Paragraph ${index} with "dialogue" and _emphasis_.`).join("\n\n"),
    ];
    const results = await session.page.evaluate(
      async (all) =>
        (
          await Promise.all(
            all.map((text) =>
              window.chatFixture!.finishedTexts(text, [text.length, Math.floor(text.length / 2), text.length - 3], 5),
            ),
          )
        ).flat(),
      texts,
    );
    const differing = results.filter(([whole, finished]) => whole !== finished);
    expect(differing).toEqual([]);
    expect(results).toHaveLength(texts.length * 3);
  });

  it("gives a long finished text, formatted in a worker, the same HTML as the whole text", async () => {
    const long = (part: string) => part.repeat(Math.ceil(6000 / part.length));
    const texts = [
      long('One paragraph that never ends, "said" she, *with* `code` and **more** words. '),
      `# Title\n\nFirst block.\n\n${long("A long last paragraph after settled blocks, 'quoted' too. ")}`,
      `${long("Short paragraph.\n\n")}See <b>raw</b> and <https://e.com>.`,
      `See [a].\n\n${long("More text here.\n\n")}[a]: https://e.com`,
      long("- a loose\n\n- list item\n\n"),
      long('```js\nconst a = "b";\n\n```\n\n'),
      `\`\`\`a\`b\n\n${long("not code\n\n")}\`\`\`\n\nafter`,
      `\`\`\`py\n${long("an unclosed code block line\n\n")}`,
      `${long("Line one\n\u00a0\nline two\n\n")}`,
      long('<a title="<pre><img src=x onerror=alert(1)>">t</a> [x](javascript:alert(1))\n\n'),
      `${long("Para\n\n")}    indented\n\n    code\n\nend`,
    ];
    const results = await session.page.evaluate(
      (all) => Promise.all(all.map((text) => window.chatFixture!.finishedLater(text, 97))),
      texts,
    );
    expect(results.map(({ waited }) => waited)).toEqual(texts.map(() => true));
    const differing = results.flatMap(({ finished, whole }, index) => (finished === whole ? [] : [texts[index]]));
    expect(differing).toEqual([]);
    expect(session.pageErrors).toEqual([]);
  });

  it("keeps no copy of a finished text's growing end, and formats an edit of it as the whole text", async () => {
    const paragraph = 'One paragraph that never ends, "said" she, *with* more words. '.repeat(200);
    const texts: [string, string][] = [
      [paragraph, `${paragraph}and an edit`],
      [`# Title\n\nFirst block.\n\n${paragraph}`, `# Title\n\nFirst block.\n\n${paragraph}edited`],
      [`Short.\n\n${"A block.\n\n".repeat(300)}end`, `Short.\n\n${"A block.\n\n".repeat(300)}end, edited`],
    ];
    const results = await session.page.evaluate(
      (all) => Promise.all(all.map(([text, edited]) => window.chatFixture!.finishedThenEdited(text, 97, edited))),
      texts,
    );
    expect(results.map(({ heldGrowing }) => heldGrowing > 0)).toEqual(texts.map(() => true));
    expect(results.map(({ heldFinished }) => heldFinished)).toEqual(texts.map(() => 0));
    expect(results.filter(({ edited, whole }) => edited !== whole)).toEqual([]);
  });

  it("formats a burst of settled blocks a bounded run at each look, and the whole text in the end", async () => {
    const paragraphs = Array.from(
      { length: 400 },
      (_, index) => `Paragraph ${index}: "said" *so* ${"word ".repeat(48)}`,
    );
    const text = `${paragraphs.join("\n\n")}\n\nThe end.`;
    const [views, whole, budget] = await session.page.evaluate((text) => {
      const { growingViews, formatText, settledFormatBudget } = window.chatFixture!;
      return [growingViews(text, Array<number>(12).fill(text.length)), formatText(text), settledFormatBudget] as const;
    }, text);
    // The first look formats no more than its budget and one block; the rest shows plainly meanwhile.
    expect(text.length - views[0]!.plainTail.join("").length).toBeLessThanOrEqual(budget + paragraphs[0]!.length + 2);
    const drained = views.findIndex((view) => view.plainTail.length === 0);
    expect(drained).toBeGreaterThanOrEqual(Math.floor(text.length / budget));
    expect(views.at(-1)!.settled.join("") + views.at(-1)!.tail).toBe(whole);
  });

  it("shows a long unsettled end as plain pieces, of which only the last changes", async () => {
    const settled = "# Title\n\n";
    const paragraph = Array.from({ length: 3000 }, (_, index) => `word${index} *x*`).join(" ");
    const text = settled + paragraph;
    const lengths = Array.from(
      { length: 60 },
      (_, step) => settled.length + Math.round((paragraph.length * (step + 1)) / 60),
    );
    const [views, pieceLength] = await session.page.evaluate(
      ({ text, lengths }) =>
        [window.chatFixture!.growingViews(text, lengths), window.chatFixture!.plainPieceLength] as const,
      { text, lengths },
    );
    views.forEach((view, step) => {
      expect(view.settled).toEqual(["<h1>Title</h1>\n"]);
      const end = text.slice(settled.length, lengths[step]);
      if (end.length + 1 <= 4096) {
        expect(view.plainTail).toEqual([]);
        return;
      }
      expect(view.tail).toBe("");
      expect(view.plainTail.join("")).toBe(end);
      expect(Math.max(...view.plainTail.map((piece) => piece.length))).toBeLessThanOrEqual(pieceLength);
      const before = views[step - 1]!.plainTail;
      expect(view.plainTail.slice(0, Math.max(0, before.length - 1))).toEqual(before.slice(0, -1));
    });
    expect(views.at(-1)!.plainTail.length).toBeGreaterThan(5);
  });

  it.each([
    [
      "formatted blocks",
      7,
      '# A reply\n\nShe said "come in".\n\n```js\nconst a = 1;\n\n```\n\n- one\n- two\n\nThe **end**.',
    ],
    ["a long plain end", 997, `# Title\n\n${Array.from({ length: 3000 }, (_, index) => `word${index} *x*`).join(" ")}`],
  ])("follows a growing text by its changes alone, without reading it: %s", async (_name, step, text) => {
    const lengths = Array.from({ length: Math.ceil(text.length / step) + 1 }, (_, index) =>
      Math.min(text.length, index * step),
    );
    const [changed, whole] = await session.page.evaluate(
      ({ text, lengths }) => [
        window.chatFixture!.changedViews(text, lengths),
        window.chatFixture!.growingViews(text, lengths),
      ],
      { text, lengths },
    );
    expect(changed).toEqual(whole);
    expect(whole.at(-1)!.settled.length).toBeGreaterThan(0);
  });

  it.each([
    ["a change that starts before the end", 'Ann: "hi"\n\nAnn said', '"hi"\n\nsaid more', 0, 2],
    ["a change after a missed one", "One.\n\nTwo", "One.\n\nTwo, three", 10, 3],
  ])("reads the text afresh at %s", async (_name, before, after, from, look) => {
    const [view, whole] = await session.page.evaluate(
      ({ before, after, from, look }) => [
        window.chatFixture!.viewAfter(before, after, from, look),
        window.chatFixture!.growingViews(after, [after.length])[0],
      ],
      { before, after, from, look },
    );
    expect(view).toEqual(whole);
  });

  it("is deterministic", async () => {
    const text = 'x "y" `z`\n\n```\nq\n```';
    const [first, second] = await format([text, text]);
    expect(first).toBe(second);
  });

  it("never lets an event handler or a script address through", async () => {
    const findings = await session.page.evaluate((all) => {
      const bad: string[] = [];
      for (const text of all) {
        const html = window.chatFixture!.formatText(text);
        const holder = document.createElement("template");
        holder.innerHTML = html;
        for (const element of Array.from(holder.content.querySelectorAll("*"))) {
          for (const attribute of Array.from(element.attributes)) {
            const value = [...attribute.value]
              .filter((character) => character.charCodeAt(0) > 32)
              .join("")
              .toLowerCase();
            if (
              attribute.name.startsWith("on") ||
              value.startsWith("javascript:") ||
              (attribute.name === "href" && value.startsWith("data:"))
            )
              bad.push(`${text} -> ${attribute.name}=${attribute.value}`);
          }
        }
        if (/<script|javascript:/i.test(html)) bad.push(`${text} -> ${html}`);
      }
      return bad;
    }, attacks);
    expect(findings).toEqual([]);
  });

  it("keeps a pre written inside an attribute inert", async () => {
    const [html] = await format(['<a title="<pre><img src=x onerror=alert(1)>">t</a>']);
    const parsed = await session.page.evaluate((markup) => {
      const holder = document.createElement("template");
      holder.innerHTML = markup;
      return {
        images: holder.content.querySelectorAll("img").length,
        wrappers: holder.content.querySelectorAll(".code-block-wrapper").length,
        title: holder.content.querySelector("a")?.title,
      };
    }, html!);
    expect(parsed).toEqual({ images: 0, wrappers: 0, title: "<pre><img src=x onerror=alert(1)>" });
  });
});

describe("formatText where its worker fails", () => {
  let session: Session;
  beforeAll(async () => {
    session = await openFixturePage();
    // The last route given for an address answers it: the worker's script throws as it loads.
    await session.page.route("**/assets/markdown-worker-*.js", (route) =>
      route.fulfill({ status: 200, contentType: "text/javascript", body: 'throw new Error("no worker");' }),
    );
  });
  afterAll(async () => {
    await session?.close();
  });

  it("formats a long finished text on the page's thread instead", async () => {
    const text = 'One paragraph that never ends, "said" she, *with* `code`. '.repeat(120);
    const result = await session.page.evaluate((whole) => window.chatFixture!.finishedLater(whole, 97), text);
    expect(result.waited).toBe(true);
    expect(result.finished).toBe(result.whole);
    expect(result.finished).toContain("<q>said</q>");
  });
});
