// Loaded into the page by the chat screens' browser tests: the formatter and the real record
// stores, reachable from the test through `window.chatFixture`.
import {
  allowedAttributes,
  allowedTags,
  formatText,
  GrowingText,
  plainPieceLength,
  sanitizedFragment,
  type GrowingView,
} from "@/chat/format-text";
import { openDatabase } from "@/data/database";
import type { ChatMessage, InstructMessage } from "@/data/records";
import { chatsRepository, generationPresetsRepository, instructChatsRepository } from "@/data/repository";
import { chatMessage, makeChat, type ChatFixture } from "@/engine/testing/session-fixtures";

export interface MessageSpec {
  /** A character's name, "SYSTEM_NOTE", or for instruct chats the role. */
  by: string;
  content: string;
  extra?: Partial<ChatMessage>;
}

async function roleplayChat(spec: {
  characters: string[];
  serverUrl: string;
  messages?: MessageSpec[];
}): Promise<ChatFixture> {
  return makeChat({
    characters: spec.characters,
    serverUrl: spec.serverUrl,
    messages: (ids) => (spec.messages ?? []).map((m) => chatMessage(ids[m.by] ?? m.by, m.content, m.extra)),
  });
}

/** A chat of `count` messages of generated Markdown, alternating between Ann and the user. */
async function longChat(serverUrl: string, count: number, size: number): Promise<ChatFixture> {
  const paragraph = (index: number) => {
    const line = `Message ${index}: she said "look at *this* line" and **left** the [room](https://example.com/${index}).`;
    let text = `## Part ${index}\n\n`;
    while (text.length < size) text += `${line}\n`;
    return text;
  };
  return makeChat({
    characters: ["Ann"],
    serverUrl,
    messages: (ids) =>
      Array.from({ length: count }, (_, index) => chatMessage(index % 2 ? ids["Uma"]! : ids["Ann"]!, paragraph(index))),
  });
}

async function instructChat(spec: {
  serverUrl: string;
  systemPrompt?: string;
  messages?: { role: "user" | "assistant"; content: string }[];
}) {
  const chatId = await instructChatsRepository.create({
    name: "Instruct test",
    systemPrompt: spec.systemPrompt ?? "Be brief.",
    createDate: Date.now(),
    messages: (spec.messages ?? []).map((m): InstructMessage => ({
      id: crypto.randomUUID(),
      role: m.role,
      content: m.content,
      reasoning: "",
      activeIndex: 0,
      alternatives: [],
    })),
  });
  const presetId = await generationPresetsRepository.create({
    name: "Fake",
    generationProvider: "openai-compatible",
    generationServer: spec.serverUrl,
    generationModel: "fake-model",
  });
  return { chatId, presetId };
}

const fixture = {
  formatText,
  sanitizedFragment,
  allowedTags,
  allowedAttributes,
  plainPieceLength,
  /** The views of one growing text at each of its lengths, read one after another. */
  growingViews: (whole: string, lengths: number[]): GrowingView[] => {
    const growing = new GrowingText();
    return lengths.map((length) => growing.view(whole.slice(0, length)));
  },
  roleplayChat,
  longChat,
  instructChat,
  readChat: (id: string) => chatsRepository.get(id),
  readInstructChat: (id: string) => instructChatsRepository.get(id),
  ready: openDatabase(),
};

declare global {
  interface Window {
    chatFixture?: typeof fixture;
  }
}

window.chatFixture = fixture;
