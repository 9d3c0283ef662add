// Records for session tests, written through the real record stores on the harness.
import type { ChatMessage, NewGenerationPreset } from "@/data/records";
import { charactersRepository, chatsRepository, generationPresetsRepository, loreRepository } from "@/data/repository";
import { randomId } from "@/data/random-id";

export interface ChatFixture {
  chatId: string;
  presetId: string;
  /** Character ids by name. */
  ids: Record<string, string>;
}

export interface ChatSpec {
  /** Names of the characters besides the user; ids are made so that this order is id order. */
  characters: string[];
  user?: string;
  instruction?: string | null;
  messages?: (ids: Record<string, string>) => ChatMessage[];
  lore?: { name: string; entries: { id: string; name: string; content: string }[]; disabled?: string[] }[];
  preset?: Partial<NewGenerationPreset>;
  serverUrl: string;
}

let fixtureCount = 0;
// Keeps ids apart when one database outlives the module, as across reloads of a page.
const runToken = Math.random().toString(36).slice(2, 8).padEnd(6, "0");

export function chatMessage(characterId: string, content: string, extra: Partial<ChatMessage> = {}): ChatMessage {
  return { id: randomId(), characterId, content, reasoning: "", activeIndex: 0, alternatives: [], ...extra };
}

export async function makeChat(spec: ChatSpec): Promise<ChatFixture> {
  fixtureCount += 1;
  const prefix = `f${runToken}${String(fixtureCount).padStart(3, "0")}`;
  const ids: Record<string, string> = {};
  const names = [...spec.characters, spec.user ?? "Uma"];
  for (const [index, name] of names.entries()) {
    const id = `${prefix}-${index === names.length - 1 ? "zz" : String(index).padStart(2, "0")}-char`;
    await charactersRepository.create({
      id,
      name,
      definition: `${name} is {{ char }}, talking to {{ user }}.`,
      greetings: [],
      tagline: "",
    });
    ids[name] = id;
  }
  const lore = [];
  for (const [index, book] of (spec.lore ?? []).entries()) {
    const id = `${prefix}-lore-${index}`;
    await loreRepository.create({ id, name: book.name, entries: book.entries });
    lore.push({ id, disabledEntries: book.disabled ?? [] });
  }
  const chatId = await chatsRepository.create({
    name: "Test chat",
    userCharacter: ids[spec.user ?? "Uma"]!,
    characters: Object.values(ids),
    lore,
    instruction: spec.instruction,
    createDate: Date.now(),
    messages: spec.messages?.(ids) ?? [],
  });
  const presetId = await generationPresetsRepository.create({
    name: "Fake",
    generationProvider: "openai-compatible",
    generationServer: spec.serverUrl,
    generationModel: "fake-model",
    ...spec.preset,
  });
  return { chatId, presetId, ids };
}
