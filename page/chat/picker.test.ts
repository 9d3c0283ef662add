import { describe, expect, it } from "vitest";
import type { LoadedCharacter } from "@/engine/session-core";
import { findMatches, keptFindText } from "./find-matches";
import { characterEntries, commandEntries, completeCharacter, completeCommand } from "./picker";

const character = (id: string, name: string): LoadedCharacter =>
  ({ id, name, definition: "", greetings: [], tagline: "", lastUpdate: 0 }) as unknown as LoadedCharacter;
const cast = [character("a", "Al"), character("b", "Alice"), character("c", "Bob"), character("u", "Uma")];

describe("the slash-command picker's lists", () => {
  it.each([
    ["/", ["/impersonate", "/reply", "/reply-as", "/send", "/send-as", "/note", "/regen"]],
    ["/re", ["/reply", "/reply-as", "/regen"]],
    ["/reply", ["/reply", "/reply-as"]],
    ["/reply ", []],
    ["/x", []],
    ["/RE", []],
    ["hello /re", []],
  ])("offers for %j the commands %j", (text, expected) => {
    expect(commandEntries(text).map((entry) => entry.command)).toEqual(expected);
  });

  it.each([
    ["/reply-as ", ["Al", "Alice", "Bob"]],
    ["/send-as aL", ["Al", "Alice"]],
    ["/send-as ICE", ["Alice"]],
    ["/send-as Al ", []],
    ["/send-as zed", []],
    ["/reply ", []],
    ["/reply-as", []],
  ])("offers for %j the characters %j, never the user", (text, expected) => {
    expect(characterEntries(text, cast, "u").map((entry) => entry.name)).toEqual(expected);
  });

  it("offers no character list in a chat whose only character is the user's", () => {
    expect(characterEntries("/send-as ", [character("u", "Uma")], "u")).toEqual([]);
  });

  it("completes a command with a space and a character with its name and a space", () => {
    expect(completeCommand(commandEntries("/reply")[0]!)).toBe("/reply ");
    expect(completeCharacter("/reply-as al", "Alice")).toBe("/reply-as Alice ");
  });
});

describe("find in chat", () => {
  const messages = ["Hello World", "nothing", "a WORLD apart", "", "world"].map((content) => ({ content }));

  it.each([
    ["world", [0, 2, 4]],
    ["WORLD", [0, 2, 4]],
    [" world", [0, 2]],
    ["   ", []],
    ["", []],
    ["absent", []],
  ])("finds %j at %j", (query, expected) => {
    expect(findMatches(messages, query)).toEqual(expected);
  });

  it("sees a message's changed text", () => {
    const changing = [{ content: "old" }];
    expect(findMatches(changing, "new")).toEqual([]);
    changing[0]!.content = "new text";
    expect(findMatches(changing, "new")).toEqual([0]);
  });

  it("keeps only the searched chat's texts while a 30,000-character reply streams in", () => {
    const chat = [{ content: "Earlier words" }, { content: "" }];
    for (let event = 0; event < 3000; event += 1) {
      chat[1]!.content += "streamed. ";
      expect(findMatches(chat, "WORDS")).toEqual([0]);
    }
    expect(keptFindText()).toBe("Earlier words".length + 30_000);
  });
});
