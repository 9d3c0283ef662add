// Prompt assembly: the four template variables of a chat and the rendered template.
import { toRaw } from "vue";
import type { ChatMessage, LoreAttachment, LoreBook } from "@/data/records";
import { renderLiquid } from "./liquid";
import type { RenderBudget } from "./render-budget";
import { SYSTEM_NOTE } from "./system-note";

export interface PromptTemplate {
  systemPrompt: string;
  template: string;
}

export const defaultTemplate: PromptTemplate = {
  systemPrompt: "You are an expert roleplay writer.",
  template: [
    "{{ characters }}",
    "{% if lore %}",
    "Use the following background information as lore.",
    "{{ lore }}{% endif %}",
    "{% if instruction %}",
    "{{ instruction }}{% endif %}",
    "",
    "Chat Log:",
    "{{ chat }}",
  ].join("\n"),
};

export interface TemplateVariables {
  characters: string;
  lore: string;
  instruction: string | null | undefined;
  chat: string;
}

export interface NamedCharacter {
  id: string;
  name: string;
  definition: string;
}

/** What a prompt is made of: the session's loaded records and the chat as it stands. */
export interface PromptSources {
  /** Loaded characters in ascending order of id, the user character among them when it exists. */
  characters: NamedCharacter[];
  userCharacter: { name: string };
  characterMap: ReadonlyMap<string, { name: string }>;
  /** Attached lore books that exist, in ascending order of id. */
  loreBooks: Pick<LoreBook, "name" | "entries">[];
  chat: { messages: ChatMessage[]; lore: LoreAttachment[]; instruction?: string | null | undefined };
  summariesEnabled: boolean;
}

export const missingCharacterName = "Missing Character";

export function speakerLabel(characterId: string, characterMap: ReadonlyMap<string, { name: string }>): string {
  if (characterId === SYSTEM_NOTE) return "[System Note]";
  return characterMap.get(characterId)?.name ?? missingCharacterName;
}

/** Each character's name and rendered definition, one a line. */
export async function characterLines(
  characters: readonly Pick<NamedCharacter, "name" | "definition">[],
  userName: string,
  budget: RenderBudget,
): Promise<string> {
  const lines = [];
  for (const character of characters) {
    const definition = await renderLiquid(character.definition, { char: character.name, user: userName }, budget);
    lines.push(`${character.name}: ${definition}`);
  }
  return lines.join("\n");
}

async function loreText(sources: PromptSources, budget: RenderBudget): Promise<string> {
  const disabled = new Set(sources.chat.lore.flatMap((attachment) => attachment.disabledEntries));
  const variables = { user: sources.userCharacter.name, char: sources.characters[0]?.name };
  let text = "";
  for (const book of sources.loreBooks) {
    text += `${book.name}\n`;
    for (const entry of book.entries) {
      if (disabled.has(entry.id)) continue;
      text += `${entry.name}\n${await renderLiquid(entry.content, variables, budget)}\n`;
    }
  }
  return text;
}

interface LogEntry {
  message: ChatMessage;
  label: string;
  shown: string;
  /** Where the log's text ends after this message. */
  end: number;
}

// The log of a long chat is megabytes; a send or a reply changes only its end. So each message
// list keeps its last log, and only the lines from the first message that changed are made again.
const kept = new WeakMap<ChatMessage[], { entries: LogEntry[]; text: string }>();

export function chatLog(sources: PromptSources): string {
  const messages = toRaw(sources.chat.messages);
  const log = kept.get(messages) ?? { entries: [], text: "" };
  const { entries } = log;
  let same = 0;
  let text = "";
  for (const [index, message] of messages.entries()) {
    const label = speakerLabel(message.characterId, sources.characterMap);
    const shown = sources.summariesEnabled && message.summary ? message.summary : message.content;
    const entry = entries[index];
    if (same === index && entry?.message === message && entry.label === label && entry.shown === shown) {
      same += 1;
      continue;
    }
    if (same === index) text = log.text.slice(0, entries[index - 1]?.end ?? 0);
    if (message.content !== "") text += `${label}: ${shown}\n`;
    entries[index] = { message, label, shown, end: text.length };
  }
  if (same === messages.length) text = log.text.slice(0, entries[same - 1]?.end ?? 0);
  entries.length = messages.length;
  kept.set(messages, { entries, text });
  return text;
}

export async function templateVariables(sources: PromptSources, budget: RenderBudget): Promise<TemplateVariables> {
  return {
    characters: await characterLines(sources.characters, sources.userCharacter.name, budget),
    lore: await loreText(sources, budget),
    instruction: sources.chat.instruction,
    chat: chatLog(sources),
  };
}

/** The rendered template; the respond lines are appended by the caller. */
export async function renderPrompt(
  template: PromptTemplate,
  sources: PromptSources,
  budget: RenderBudget,
): Promise<string> {
  const variables = await templateVariables(sources, budget);
  return renderLiquid(template.template, { ...variables }, budget);
}
