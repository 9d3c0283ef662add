import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import type { ChatMessage } from "@/data/records";
import { renderLiquid as renderWithin } from "./liquid";
import {
  defaultTemplate,
  renderPrompt as renderPromptWithin,
  templateVariables as variablesWithin,
  type PromptSources,
  type PromptTemplate,
} from "./prompt";
import { RenderBudget } from "./render-budget";
import { SYSTEM_NOTE } from "./system-note";

function message(id: string, characterId: string, content: string, extra: Partial<ChatMessage> = {}): ChatMessage {
  return { id, characterId, content, reasoning: "", activeIndex: 0, alternatives: [], ...extra };
}

const budget = () => new RenderBudget("The prompt's templates");
const renderLiquid = (text: string, variables: Record<string, unknown>) => renderWithin(text, variables, budget());
const renderPrompt = (template: PromptTemplate, from: PromptSources) => renderPromptWithin(template, from, budget());
const templateVariables = (from: PromptSources) => variablesWithin(from, budget());

const alice = { id: "a0000001", name: "Alice", definition: "Curious {{ char }} talks to {{ user }}." };
const user = { id: "u0000001", name: "Uma", definition: "The user." };

function sources(chat: Partial<PromptSources["chat"]> = {}, extra: Partial<PromptSources> = {}): PromptSources {
  const characters = [alice, user];
  return {
    characters,
    userCharacter: user,
    characterMap: new Map(characters.map((character) => [character.id, character])),
    loreBooks: [],
    chat: {
      messages: [message("m1", "u0000001", "Hi there"), message("m2", "a0000001", "Hello!")],
      lore: [],
      ...chat,
    },
    summariesEnabled: false,
    ...extra,
  };
}

const characterLines = "Alice: Curious Alice talks to Uma.\nUma: The user.";
const log = "Uma: Hi there\nAlice: Hello!\n";

describe("the default template", () => {
  it.each([
    [
      "no lore and no instruction",
      {},
      `${characterLines}\n\nUse the following background information as lore.\n\n\n\nChat Log:\n${log}`,
    ],
    [
      "an empty instruction",
      { instruction: "" },
      `${characterLines}\n\nUse the following background information as lore.\n\n\n\n\nChat Log:\n${log}`,
    ],
    [
      "an instruction",
      { instruction: "Keep it dark." },
      `${characterLines}\n\nUse the following background information as lore.\n\n\nKeep it dark.\n\nChat Log:\n${log}`,
    ],
    [
      "a null instruction",
      { instruction: null },
      `${characterLines}\n\nUse the following background information as lore.\n\n\n\nChat Log:\n${log}`,
    ],
    [
      "no message with text",
      { messages: [message("m1", "a0000001", "")] },
      `${characterLines}\n\nUse the following background information as lore.\n\n\n\nChat Log:\n`,
    ],
  ])("renders a chat with %s byte for byte", async (_name, chat, expected) => {
    expect(await renderPrompt(defaultTemplate, sources(chat))).toBe(expected);
  });

  it("renders lore: enabled entries in book order, disabled ones left out wherever they stand", async () => {
    const books = [
      {
        name: "World",
        entries: [
          { id: "e1", name: "Town", content: "{{ user }} lives near {{ char }}." },
          { id: "e2", name: "Secret", content: "hidden" },
          { id: "e3", name: "Sea", content: "Wide." },
        ],
      },
      { name: "Empty", entries: [{ id: "e4", name: "Gone", content: "x" }] },
    ];
    const lore = [
      { id: "b1", disabledEntries: ["e4"] },
      { id: "b2", disabledEntries: ["e2"] },
    ];
    const prompt = await renderPrompt(defaultTemplate, sources({ lore, instruction: "Go." }, { loreBooks: books }));
    expect(prompt).toBe(
      `${characterLines}\n\nUse the following background information as lore.\n` +
        "World\nTown\nUma lives near Alice.\nSea\nWide.\nEmpty\n" +
        `\n\nGo.\n\nChat Log:\n${log}`,
    );
  });

  it("gives lore the first loaded character as char, which may be the user", async () => {
    const first = { id: "00000001", name: "Zed", definition: "z" };
    const prompt = await templateVariables(
      sources(
        {},
        {
          characters: [first, alice],
          loreBooks: [{ name: "B", entries: [{ id: "e", name: "N", content: "{{ char }}/{{ user }}" }] }],
        },
      ),
    );
    expect(prompt.lore).toBe("B\nN\nZed/Uma\n");
  });
});

describe("the chat log", () => {
  it.each([
    [false, "Uma: Hi there\n[System Note]: Storm.\nMissing Character: Lost\nAlice: Long text\n"],
    [true, "Uma: Hi there\n[System Note]: Storm.\nMissing Character: Lost\nAlice: Short\n"],
  ])("with summaries %s labels speakers and picks texts", async (enabled, expected) => {
    const messages = [
      message("m1", "u0000001", "Hi there", { summary: "" }),
      message("m2", SYSTEM_NOTE, "Storm."),
      message("m3", "deleted1", "Lost"),
      message("m4", "a0000001", "", { summary: "Never shown" }),
      message("m5", "a0000001", "Long text", { summary: "Short", alternatives: [{ content: "Other", reasoning: "" }] }),
    ];
    expect((await templateVariables(sources({ messages }, { summariesEnabled: enabled }))).chat).toBe(expected);
  });
});

describe("the chat log kept between prompts", () => {
  type Change = (messages: ChatMessage[], names: Map<string, { name: string }>) => void;
  const changes: [string, Change][] = [
    ["a message added", (messages) => messages.push(message("m9", "a0000001", "New"))],
    ["the last text growing", (messages) => (messages.at(-1)!.content += " more")],
    ["a text in the middle edited", (messages) => (messages[1]!.content = "Edited")],
    ["a message in the middle deleted", (messages) => messages.splice(1, 1)],
    ["the last message deleted", (messages) => messages.pop()],
    ["a text emptied", (messages) => (messages[0]!.content = "")],
    ["a message swapped for another object", (messages) => (messages[2] = { ...messages[2]!, content: "Swapped" })],
    ["a summary written", (messages) => (messages[2]!.summary = "Brief")],
    ["a speaker renamed", (_, names) => names.set("a0000001", { name: "Alicia" })],
    ["nothing", () => undefined],
  ];

  it.each(changes)("is the whole log made afresh after %s", async (_, change) => {
    const messages = [
      message("m1", "u0000001", "Hi there"),
      message("m2", "a0000001", "Hello!"),
      message("m3", "a0000001", "Long text"),
      message("m4", "u0000001", "Bye"),
    ];
    const names = new Map([
      ["u0000001", { name: "Uma" }],
      ["a0000001", { name: "Alice" }],
    ]);
    const logOf = async (list: ChatMessage[]) =>
      (await templateVariables(sources({ messages: list }, { characterMap: names, summariesEnabled: true }))).chat;
    await logOf(messages);
    change(messages, names);
    expect(await logOf(messages)).toBe(await logOf(messages.map((kept) => ({ ...kept }))));
  });
});

describe("Liquid rendering", () => {
  it.each([
    ["{{ missing }}|{{ '' }}", "|"],
    ["{% if '' %}empty is true{% endif %}", "empty is true"],
    ["a  {{- ' b ' -}}  c", "a b c"],
    ["{{ x }}", "<b>&"],
  ])("renders %j with standard semantics", async (text, expected) => {
    expect(await renderLiquid(text, { x: "<b>&" })).toBe(expected);
  });

  it("never renders output a second time", async () => {
    expect(
      await renderPrompt(
        { systemPrompt: "s", template: "{{ chat }}" },
        sources({ messages: [message("m", "a0000001", "{{ user }}")] }),
      ),
    ).toBe("Alice: {{ user }}\n");
  });

  it.each([
    ["include", "{% include 'notes' %}"],
    ["render", "{% render 'notes.liquid' %}"],
    ["layout", "{% layout 'base' %}x"],
    ["an absolute path", "{% include '/etc/passwd' %}"],
    ["a URL", "{% include 'http://127.0.0.1:1/x' %}"],
  ])("refuses to load a file through %s", async (_name, text) => {
    await expect(renderLiquid(text, {})).rejects.toThrow(/Failed to lookup/);
  });

  it("stops a template that would build too much", async () => {
    await expect(renderLiquid("{% for i in (1..100000000) %}x{% endfor %}", {})).rejects.toThrow(
      /memory alloc limit exceeded/,
    );
    await expect(
      renderLiquid("{% assign s = 'ab' %}{% for i in (1..40) %}{% assign s = s | append: s %}{% endfor %}", {}),
    ).rejects.toThrow(/memory alloc limit exceeded/);
  });

  it("fails the prompt with the engine's text for a broken definition", async () => {
    const broken = { ...alice, definition: "{% if %}" };
    await expect(templateVariables(sources({}, { characters: [broken, user] }))).rejects.toThrow(
      'invalid value expression: "", line:1, col:6',
    );
  });
});

describe("one render budget for the whole prompt", () => {
  // The thread's own time on a processor: a busy machine that runs others in between does not count.
  const threadMilliseconds = () => Number(readFileSync("/proc/thread-self/schedstat", "utf8").split(" ")[0]) / 1e6;

  it("never holds the main thread for long while its entries render", async () => {
    const content = "{% for i in (1..25000) %}{% cycle 'a','b' %}{% endfor %}";
    const books = [{ name: "Slow", entries: ["s1", "s2", "s3", "s4"].map((id) => ({ id, name: id, content })) }];
    let last = threadMilliseconds();
    const held: number[] = [];
    const tick = () => {
      const now = threadMilliseconds();
      held.push(now - last);
      last = now;
    };
    const ticker = setInterval(tick, 1);
    try {
      const prompt = await renderPrompt(defaultTemplate, sources({}, { loreBooks: books }));
      tick();
      expect(prompt).toContain(`s4\n${"ab".repeat(12_500)}\n`);
    } finally {
      clearInterval(ticker);
    }
    // Slices are about 10 ms; a garbage collection can lengthen one.
    expect(held.length).toBeGreaterThan(10);
    expect(Math.max(...held)).toBeLessThan(150);
  });

  it("lets other tasks run in the middle of one long render", async () => {
    let ticks = 0;
    const ticker = setInterval(() => (ticks += 1), 1);
    const probe = {
      get ticks() {
        return ticks;
      },
    };
    try {
      const text = await renderWithin(
        "{% for i in (1..30000) %}{{ probe.ticks }} {% endfor %}",
        { probe },
        new RenderBudget("The template"),
      );
      expect(new Set(text.trim().split(" ")).size).toBeGreaterThan(3);
    } finally {
      clearInterval(ticker);
    }
  });

  it.each([
    [
      "by many entries together",
      Array.from({ length: 5 }, (_, n) => `{% for i in (1..5000) %}${"0123456789".repeat(100)}{% endfor %}${n}`),
      "{{ x }}",
    ],
    ["by one render", [], "{% for i in (1..3000) %}{{ instruction }}{% endfor %}"],
  ])("stops output that grows too long %s", async (_name, contents, template) => {
    const books = [{ name: "Big", entries: contents.map((content, n) => ({ id: `b${n}`, name: "b", content })) }];
    const rendered = renderPromptWithin(
      { systemPrompt: "s", template },
      sources({ instruction: "1".repeat(10_000) }, { loreBooks: books }),
      new RenderBudget("The prompt's templates"),
    );
    await expect(rendered).rejects.toThrow(/^The prompt's templates produced more than 20 million characters$/);
  });
});
