// Slash commands of a role-play chat: a typed text beginning with "/" is a command, never a
// message.
import { SYSTEM_NOTE } from "./system-note";

export interface SlashCommand {
  command: string;
  description: string;
  requiresCharacter: boolean;
}

export const slashCommands: readonly SlashCommand[] = [
  { command: "/impersonate", description: "Generate a message as your character", requiresCharacter: false },
  { command: "/reply", description: "Trigger a reply with a custom instruction", requiresCharacter: false },
  { command: "/reply-as", description: "Force a specific character to respond", requiresCharacter: true },
  { command: "/send", description: "Send a message without triggering a reply", requiresCharacter: false },
  { command: "/send-as", description: "Post a message as a specific character", requiresCharacter: true },
  { command: "/note", description: "Add a general system note to the chat", requiresCharacter: false },
  {
    command: "/regen",
    description: "Regenerate the last AI message with optional instructions",
    requiresCharacter: false,
  },
];

/** What a command may do to the session. */
export interface CommandTarget {
  /** Loaded characters in ascending order of id. */
  characters: readonly { id: string; name: string }[];
  userCharacterId: string;
  lastMessageId(): string | undefined;
  addMessage(characterId: string, content?: string): Promise<string>;
  generateMessage(messageId: string, instruction?: string): Promise<void>;
  requestReply(text: string, instruction?: string): Promise<void>;
  newSwipe(messageId: string, instruction?: string): Promise<void>;
}

/** The command word up to the first blank and everything after it, unchanged. */
export function parseCommand(text: string): { word: string; argument: string } {
  const blank = text.indexOf(" ");
  if (blank < 0) return { word: text, argument: "" };
  return { word: text.slice(0, blank), argument: text.slice(blank + 1) };
}

/** The first character whose name opens the argument (case counts), and the rest trimmed. */
export function matchCharacter(
  characters: CommandTarget["characters"],
  argument: string,
): { id: string; name: string; rest: string } {
  const matched = characters.find((character) => argument.startsWith(character.name));
  if (!matched) throw new Error("Character not found");
  // The operation looks the character up again by name, case ignored: the first one wins.
  const lower = matched.name.toLowerCase();
  const found = characters.find((character) => character.name.toLowerCase() === lower);
  if (!found) throw new Error(`Character not found: ${matched.name}`);
  return { id: found.id, name: found.name, rest: argument.slice(matched.name.length).trim() };
}

export async function runSlashCommand(target: CommandTarget, text: string): Promise<void> {
  const { word, argument } = parseCommand(text);
  switch (word) {
    case "/impersonate": {
      const id = await target.addMessage(target.userCharacterId, "");
      await target.generateMessage(id, argument);
      return;
    }
    case "/send":
      if (argument === "") throw new Error("Cannot send an empty message");
      await target.addMessage(target.userCharacterId, argument);
      return;
    case "/send-as": {
      const { id, rest } = matchCharacter(target.characters, argument);
      if (rest === "") throw new Error("Cannot send an empty message");
      await target.addMessage(id, rest);
      return;
    }
    case "/reply":
      await target.requestReply("", argument);
      return;
    case "/reply-as": {
      const { id, rest } = matchCharacter(target.characters, argument);
      const messageId = await target.addMessage(id, "");
      await target.generateMessage(messageId, rest);
      return;
    }
    case "/note":
      if (argument === "") throw new Error("Note content cannot be empty");
      await target.addMessage(SYSTEM_NOTE, argument);
      return;
    case "/regen": {
      const last = target.lastMessageId();
      if (last === undefined) throw new Error("No message to regenerate");
      await target.newSwipe(last, argument);
      return;
    }
    default:
      throw new Error(`Unknown command: ${word}`);
  }
}
