import { describe, expect, it } from "vitest";
import type { ListedCharacter } from "@/data/lists";
import { checkCharacterTemplates } from "./character-templates";
import { shownCharacters, type CharacterSort } from "./characters";
import { addGreeting, removeGreeting, stepGreeting } from "./greeting-pager";
import { moveLoreEntry } from "./lore-books";

const failureOf = (work: () => unknown): { message: string; cause: unknown } | undefined => {
  try {
    work();
    return undefined;
  } catch (failure) {
    return { message: (failure as Error).message, cause: (failure as Error).cause };
  }
};

describe("the Liquid check of a character", () => {
  it.each([
    ["an unclosed if in the definition", "{% if x %}open", ["Hi"], "Definition contains a templating error"],
    [
      "an unclosed output in greeting 2",
      "Fine {{user}}",
      ["Hi", "{{ x", "{% if %}"],
      "Greeting 2 contains a templating error",
    ],
    ["a bad tag in greeting 1", "Fine", ["{% nosuchtag %}"], "Greeting 1 contains a templating error"],
  ])("refuses %s with its position", (_name, definition, greetings, message) => {
    const failure = failureOf(() => checkCharacterTemplates({ definition, greetings }));
    expect(failure?.message).toBe(message);
    expect(failure?.cause).toBeInstanceOf(Error);
  });

  it("passes sound Liquid and empty greetings, without rendering", () => {
    expect(
      failureOf(() =>
        checkCharacterTemplates({ definition: "{{ char }} {% if a %}b{% endif %}", greetings: ["", "{{ user }}"] }),
      ),
    ).toBeUndefined();
  });
});

describe("the greeting pager", () => {
  it.each([
    ["the last of three makes the second current", ["a", "b", "c"], 2, ["a", "b"], 1],
    ["the middle of three shows the following one", ["a", "b", "c"], 1, ["a", "c"], 1],
    ["the first of two shows the new first", ["a", "b"], 0, ["b"], 0],
    ["the only one leaves none", ["a"], 0, [], 0],
  ])("removing %s", (_name, greetings, index, left, current) => {
    const list = [...greetings];
    expect(removeGreeting(list, index)).toBe(current);
    expect(list).toEqual(left);
  });

  it("adds an empty greeting and makes it current", () => {
    const list = ["a"];
    expect(addGreeting(list)).toBe(1);
    expect(list).toEqual(["a", ""]);
    expect(addGreeting([])).toBe(0);
  });

  it.each([
    [3, 0, -1, 2],
    [3, 2, 1, 0],
    [3, 1, 1, 2],
    [2, 1, -1, 0],
  ] as const)("with %i greetings steps from %i by %i to %i", (count, index, step, next) => {
    expect(stepGreeting(count, index, step)).toBe(next);
  });
});

describe("moving lore entries", () => {
  const entries = () => ["a", "b", "c"].map((id) => ({ id, name: id, content: id }));
  it.each([
    [0, -1, "abc"],
    [2, 1, "abc"],
    [0, 1, "bac"],
    [2, -1, "acb"],
    [1, -1, "bac"],
  ] as const)("moving entry %i by %i gives %s", (index, step, order) => {
    const list = entries();
    moveLoreEntry(list, index, step);
    expect(list.map((entry) => entry.id).join("")).toBe(order);
  });
});

describe("the character list's search and sort", () => {
  const character = (id: string, name: string, lastUpdate: number): ListedCharacter => ({
    id,
    name,
    lastUpdate,
    definition: "d",
    greetings: [],
    tagline: "",
    creatorNotes: null,
  });
  const list = [
    character("1", "Émile", 5),
    character("2", "ada", 7),
    character("3", "Zed Ada", 5),
    character("4", "Bob ", 9),
  ];
  const ids = (search: string, sort: CharacterSort) =>
    shownCharacters(list, search, sort)
      .map((c) => c.id)
      .join("");

  it.each([
    ["", "newest-update", "4213"],
    ["", "oldest-update", "1324"],
    ["", "name", "2413"],
    ["ADA", "name", "23"],
    ["ada", "oldest-update", "32"],
    ["b ", "name", "4"],
    [" ada", "name", "3"],
    ["nobody", "name", ""],
  ] as const)("search %j sorted by %s shows %s", (search, sort, expected) => {
    expect(ids(search, sort)).toBe(expected);
  });
});
