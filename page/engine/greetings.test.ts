import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it, vi } from "vitest";
import { chatMessageSchema } from "@/data/records";
import { useHarness } from "@/testing/harness";
import { buildGreetingMessages, type GreetingCharacter } from "./greetings";
import { showNext } from "./swipes";

const harness = useHarness();

const character = (id: string, name: string, greetings: string[]): GreetingCharacter => ({ id, name, greetings });

const shown = async (characters: GreetingCharacter[], userId?: string) =>
  (await buildGreetingMessages(characters, userId)).map((message) => [
    message.characterId,
    message.content,
    message.alternatives.map((v) => v.content),
  ]);

describe("buildGreetingMessages", () => {
  it("makes one message per character with a first greeting, the others as its later versions", async () => {
    const messages = await buildGreetingMessages(
      [character("c-ann-0001", "Ann", ["Hi {{ user }}, I am {{ char }}.", "Second, {{ user }}.", "Third."])],
      "c-ann-0001",
    );
    expect(messages).toHaveLength(1);
    const [message] = messages;
    expect(chatMessageSchema.parse(message)).toEqual(message);
    expect(message).toMatchObject({
      characterId: "c-ann-0001",
      content: "Hi Ann, I am Ann.",
      reasoning: "",
      activeIndex: 0,
    });
    expect(message!.alternatives).toEqual([
      { content: "Second, Ann.", reasoning: "" },
      { content: "Third.", reasoning: "" },
    ]);
    expect(message).not.toHaveProperty("meta");
    expect(message!.id).toMatch(/^[0-9A-Za-z]{11}$/);
    const paged = [message!.content];
    while (showNext(message!)) paged.push(message!.content);
    expect(paged).toEqual(["Hi Ann, I am Ann.", "Second, Ann.", "Third."]);
  });

  it.each([
    [
      "in the order of choice, the user's own greeting included",
      [
        character("c-zed-0001", "Zed", ["Zed here, {{ user }}."]),
        character("c-amy-0001", "Amy", ["Amy greets {{ user }}."]),
        character("c-you-0001", "You", ["I am {{ char }}."]),
      ],
      "c-you-0001",
      [
        ["c-zed-0001", "Zed here, You.", []],
        ["c-amy-0001", "Amy greets You.", []],
        ["c-you-0001", "I am You.", []],
      ],
    ],
    [
      "with nothing for a user name when no user is chosen",
      [character("c-amy-0001", "Amy", ["Hello{{ user }}!", "[{{ user }}]"])],
      undefined,
      [["c-amy-0001", "Hello!", ["[]"]]],
    ],
    [
      "without a message for no greeting or an empty first one",
      [
        character("c-non-0001", "None", []),
        character("c-emp-0001", "Empty", ["", "Unused"]),
        character("c-amy-0001", "Amy", ["Hi", ""]),
      ],
      "c-amy-0001",
      [["c-amy-0001", "Hi", [""]]],
    ],
    [
      "with Liquid rendered once, its output left as plain text",
      [character("c-amy-0001", "{{ user }}", ["{{ char }} {% if user %}knows{% endif %} <b>{{ user }}</b>"])],
      "c-amy-0001",
      [["c-amy-0001", "{{ user }} knows <b>{{ user }}</b>", []]],
    ],
  ])("gives the opening messages %s", async (_name, characters, userId, expected) => {
    expect(await shown(characters, userId)).toEqual(expected);
  });

  it("renders all greetings of a new chat within one budget: once it is spent, the rest are left out", async () => {
    const longName = "n".repeat(1000);
    // Fifteen million characters each: the second is more than the twenty million left.
    const messages = await buildGreetingMessages(
      [
        character("c-amy-0001", "Amy", ["Hello"]),
        character("c-big-0001", longName, ["{% for i in (1..15000) %}{{ char }}{% endfor %}"]),
        character("c-big-0002", longName, ["{% for i in (1..15000) %}{{ char }}{% endfor %}"]),
        character("c-zed-0001", "Zed", ["Hi"]),
      ],
      null,
    );
    expect(messages.map((message) => [message.characterId, message.content.length])).toEqual([
      ["c-amy-0001", 5],
      ["c-big-0001", 15_000_000],
    ]);
  });

  it("leaves out a character whose greeting cannot be rendered and logs a warning", async () => {
    const messages = await shown(
      [character("c-bad-0001", "Broken", ["Fine", "{% if %}"]), character("c-amy-0001", "Amy", ["Hello"])],
      undefined,
    );
    expect(messages).toEqual([["c-amy-0001", "Hello", []]]);
    const logFile = join(harness.dataRoot, "data/com.lumivox.Lumivox/logs/Lumivox.log");
    await vi.waitFor(() =>
      expect(readFileSync(logFile, "utf8")).toMatch(/\[WARN\] .*Greeting of Broken could not be rendered/),
    );
  });
});
