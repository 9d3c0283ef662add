// What the slash-command picker offers for an input text.
import type { LoadedCharacter } from "@/engine/session-core";
import { slashCommands, type SlashCommand } from "@/engine/slash-commands";

/** The commands that begin with the whole text, while it is a command being typed. */
export function commandEntries(text: string): SlashCommand[] {
  if (!text.startsWith("/")) return [];
  return slashCommands.filter((entry) => entry.command.startsWith(text));
}

/** The table entry named by the text before its first space. */
export function typedCommand(text: string): SlashCommand | undefined {
  const word = text.split(" ")[0];
  return slashCommands.find((entry) => entry.command === word);
}

/** The characters offered after a command that names one, while exactly one space is typed. */
export function characterEntries(
  text: string,
  characters: Iterable<LoadedCharacter>,
  userCharacterId: string,
): LoadedCharacter[] {
  const pieces = text.split(" ");
  if (!typedCommand(text)?.requiresCharacter || pieces.length !== 2) return [];
  const partial = pieces[1]!.toLowerCase();
  return [...characters].filter(
    (character) =>
      character.id !== userCharacterId && (partial === "" || character.name.toLowerCase().includes(partial)),
  );
}

export const completeCommand = (entry: SlashCommand): string => `${entry.command} `;

export const completeCharacter = (text: string, name: string): string => `${text.split(" ")[0]} ${name} `;
