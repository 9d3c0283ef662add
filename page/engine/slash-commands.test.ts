import { describe, expect, it } from "vitest";
import { matchCharacter, parseCommand, slashCommands } from "./slash-commands";

describe("slash-command parsing", () => {
  it.each([
    ["/send hi", "/send", "hi"],
    ["/send  two  blanks", "/send", " two  blanks"],
    ["/send", "/send", ""],
    ["/send\nhi", "/send\nhi", ""],
    ["/", "/", ""],
    ["/note a\nb ", "/note", "a\nb "],
  ])("%j is the word %j with the argument %j", (text, word, argument) => {
    expect(parseCommand(text)).toEqual({ word, argument });
  });

  const al = { id: "00000001", name: "Al" };
  const alice = { id: "00000002", name: "Alice" };
  const upper = { id: "00000003", name: "ALICE" };
  it.each([
    [[al, alice], "Alice hi", { id: al.id, name: "Al", rest: "ice hi" }],
    [[alice], "Alicehi", { id: alice.id, name: "Alice", rest: "hi" }],
    [[alice], "Alice   ", { id: alice.id, name: "Alice", rest: "" }],
    [[upper, alice], "Alice x", { id: upper.id, name: "ALICE", rest: "x" }],
  ])("matches names as prefixes in loaded order (%#)", (characters, argument, expected) => {
    expect(matchCharacter(characters, argument)).toEqual(expected);
  });

  it("fails when no name opens the argument", () => {
    expect(() => matchCharacter([alice], "alice hi")).toThrow(/^Character not found$/);
  });

  it("offers the seven commands in the picker's order", () => {
    expect(slashCommands.map((command) => [command.command, command.requiresCharacter])).toEqual([
      ["/impersonate", false],
      ["/reply", false],
      ["/reply-as", true],
      ["/send", false],
      ["/send-as", true],
      ["/note", false],
      ["/regen", false],
    ]);
  });
});
