// The engine object behind one open instruct chat: a system prompt and user and assistant
// messages sent as they are, with versions, edits and stopping as in role-play chats.
import { inject, reactive, toRaw } from "vue";
import { randomId } from "@/data/random-id";
import type { GenerationPreset, InstructChat, InstructMessage } from "@/data/records";
import { generationPresetsRepository, instructChatsRepository } from "@/data/repository";
import { generateInstructMessage } from "./instruct-generation";
import { clampActiveIndex, deleteDisplayed, showNext, showPrevious, startNewVersion } from "./swipes";

export const instructChatSessionKey = "instructChatSession";

export interface InstructChatSession {
  chat: InstructChat;
  generationPreset: GenerationPreset;
  pendingMessage: boolean;
  updateSystemPrompt(text: string): Promise<void>;
  processMessage(text: string): Promise<void>;
  newSwipe(id: string): Promise<void>;
  swipeLeft(id: string): Promise<void>;
  swipeRight(id: string): Promise<void>;
  deleteSwipe(id: string): Promise<void>;
  editMessage(id: string, text: string): Promise<void>;
  deleteMessage(id: string): Promise<void>;
  stopGeneration(): void;
}

export async function createInstructChatSession(chatId: string, presetId: string): Promise<InstructChatSession> {
  const chat = await instructChatsRepository.get(chatId);
  for (const message of chat.messages) clampActiveIndex(message);
  const generationPreset = await generationPresetsRepository.get(presetId);
  let stop = new AbortController();
  // Stop clears `pendingMessage` before the stopped request has ended; only the newest flow
  // may clear it as it ends, so a send made right after a stop keeps its own flag.
  let newestFlow = 0;

  const saveChat = () => instructChatsRepository.update(session.chat.id, toRaw(session.chat));

  const findMessage = (id: string): InstructMessage => {
    const message = session.chat.messages.find((candidate) => candidate.id === id);
    if (!message) throw new Error("Message not found");
    return message;
  };

  const addMessage = async (role: InstructMessage["role"], content = ""): Promise<string> => {
    const id = randomId();
    session.chat.messages.push({ id, role, content, reasoning: "", activeIndex: 0, alternatives: [] });
    await saveChat();
    return id;
  };

  // The flag is raised before the first wait, so a second send cannot slip in while the
  // messages are being saved; the stop handle is taken then too, so Stop reaches the whole flow.
  const runFlow = async (work: (generate: (id: string) => Promise<void>) => Promise<void>): Promise<void> => {
    if (session.pendingMessage) throw new Error("Message already in progress");
    const flow = ++newestFlow;
    const signal = stop.signal;
    session.pendingMessage = true;
    try {
      await work((id) =>
        generateInstructMessage({ chat: session.chat, preset: generationPreset, stop: signal, saveChat }, id),
      );
    } finally {
      if (flow === newestFlow) session.pendingMessage = false;
    }
  };

  const session: InstructChatSession = reactive({
    chat,
    generationPreset,
    pendingMessage: false,
    async updateSystemPrompt(text: string) {
      session.chat.systemPrompt = text;
      await saveChat();
    },
    async processMessage(text: string) {
      if (session.pendingMessage) throw new Error("Message already in progress");
      const trimmed = text.trim();
      if (trimmed === "") throw new Error("Cannot send an empty message");
      await runFlow(async (generate) => {
        await addMessage("user", trimmed);
        await generate(await addMessage("assistant"));
      });
    },
    newSwipe(id: string) {
      return runFlow(async (generate) => {
        startNewVersion(findMessage(id));
        await saveChat();
        await generate(id);
      });
    },
    async swipeLeft(id: string) {
      const message = session.chat.messages.find((candidate) => candidate.id === id);
      if (message && showPrevious(message)) await saveChat();
    },
    async swipeRight(id: string) {
      const message = session.chat.messages.find((candidate) => candidate.id === id);
      if (message && showNext(message)) await saveChat();
    },
    async deleteSwipe(id: string) {
      deleteDisplayed(findMessage(id));
      await saveChat();
    },
    async editMessage(id: string, text: string) {
      findMessage(id).content = text;
      await saveChat();
    },
    async deleteMessage(id: string) {
      const position = session.chat.messages.findIndex((candidate) => candidate.id === id);
      if (position < 0) throw new Error("Message not found");
      session.chat.messages.splice(position, 1);
      await saveChat();
    },
    stopGeneration() {
      stop.abort();
      session.pendingMessage = false;
      stop = new AbortController();
    },
  }) as InstructChatSession;
  return session;
}

export function useInstructChatSession(): InstructChatSession {
  const session = inject<InstructChatSession | undefined>(instructChatSessionKey, undefined);
  if (!session) throw new Error("useInstructChatSession() called outside of an instruct chat page");
  return session;
}
