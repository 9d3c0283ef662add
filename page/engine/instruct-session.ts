// The engine object behind one open instruct chat: a system prompt and user and assistant
// messages sent as they are, with versions, edits and stopping as in role-play chats.
import { inject, reactive, toRaw, type InjectionKey } from "vue";
import { instructChatWithNewest, olderInstructMessages } from "@/data/chat-reads";
import { appendInstructMessages, saveInstructMessage } from "@/data/message-save";
import type { GenerationPreset, InstructChat, InstructMessage } from "@/data/records";
import { generationPresetsRepository, instructChatsRepository } from "@/data/repository";
import { generateInstructMessage } from "./instruct-generation";
import { LiveSessions, messageCore, type MessageOperations } from "./message-session";
import { olderMessages } from "./older-messages";
import { clampActiveIndex, startNewVersion } from "./swipes";

export const instructChatSessionKey: InjectionKey<InstructChatSession> = Symbol("instruct chat session");

export interface InstructChatSession extends MessageOperations {
  chat: InstructChat;
  generationPreset: GenerationPreset;
  pendingMessage: boolean;
  /** The message a reply is being generated into, if any. */
  readonly generatingId: string | undefined;
  updateSystemPrompt(text: string): Promise<void>;
  processMessage(text: string): Promise<void>;
  newSwipe(id: string): Promise<void>;
  /** Reads the messages older than those the chat opened with; once, however often it is called. */
  loadOlder(): Promise<void>;
}

export interface InstructChatSessionOptions {
  /** Loads only this many of the newest messages; the others follow with `loadOlder`. */
  newest?: number;
  /** Called with the older messages' count in the same turn as they go in, before anything renders them. */
  olderInserted?(count: number): void;
}

// Replies keep their chat's session live.
const liveSessions = new LiveSessions<InstructChatSession>();

export async function createInstructChatSession(
  chatId: string,
  presetId: string,
  options: InstructChatSessionOptions = {},
): Promise<InstructChatSession> {
  const live = liveSessions.get(chatId);
  if (live) return live;

  const presetRead = generationPresetsRepository.get(presetId);
  presetRead.catch(() => undefined);
  const { chat, more } =
    options.newest === undefined
      ? { chat: await instructChatsRepository.get(chatId), more: false }
      : await instructChatWithNewest(chatId, options.newest);
  for (const message of chat.messages) clampActiveIndex(message);
  const generationPreset = await presetRead;
  const opened = chat.messages.length;
  const older = olderMessages({
    more,
    read: () => olderInstructMessages(chatId, opened),
    insert: (messages) => {
      session.chat.messages.splice(0, 0, ...messages);
      options.olderInserted?.(messages.length);
    },
  });
  const { loadOlder, whole } = older;
  // Stop clears `pendingMessage` before the stopped request has ended; only the newest flow
  // may clear it as it ends, so a send made right after a stop keeps its own flag.
  let newestFlow = 0;

  const saveChat = () => instructChatsRepository.update(session.chat.id, toRaw(session.chat));
  const messages = messageCore<InstructMessage>({
    messages: () => session.chat.messages,
    saveChat,
    saveOne: (position, message) =>
      saveInstructMessage({ chatId: session.chat.id, position, message, totalTokens: session.chat.totalTokens }),
    appendMany: (position, added) =>
      appendInstructMessages({
        chatId: session.chat.id,
        position,
        messages: added,
        totalTokens: session.chat.totalTokens,
      }),
    afterStop: () => {
      session.pendingMessage = false;
    },
  });

  // The flag is raised before the first wait, so a second send cannot slip in while the
  // messages are being saved; the stop handle is taken then too, so Stop reaches the whole flow.
  // `prepare` runs first under the guard of the message's reply; `written` is the write that
  // stores the message beside the request.
  type Generate = (id: string, prepare?: () => Promise<void>, written?: Promise<void>) => Promise<void>;
  const runFlow = async (work: (generate: Generate) => Promise<void>): Promise<void> => {
    if (session.pendingMessage) throw new Error("Message already in progress");
    const flow = ++newestFlow;
    const stop = messages.stopSignal();
    session.pendingMessage = true;
    try {
      await liveSessions.track(chatId, session, () =>
        work((id, prepare, written) =>
          messages.generateInto(id, async () => {
            await prepare?.();
            await generateInstructMessage(
              { chat: session.chat, preset: generationPreset, stop, saveMessage: messages.saveMessage, written },
              id,
            );
          }),
        ),
      );
    } finally {
      if (flow === newestFlow) session.pendingMessage = false;
    }
  };

  const session: InstructChatSession = reactive({
    ...older.operations(messages.operations),
    chat,
    generationPreset,
    pendingMessage: false,
    get generatingId() {
      return messages.generatingId();
    },
    updateSystemPrompt: whole(async (text: string) => {
      session.chat.systemPrompt = text;
      await saveChat();
    }),
    async processMessage(text: string) {
      if (session.pendingMessage) throw new Error("Message already in progress");
      const trimmed = text.trim();
      if (trimmed === "") throw new Error("Cannot send an empty message");
      // Both messages are written in one write beside the reply's request.
      await runFlow(async (generate) => {
        if (!older.isWhole) await loadOlder();
        messages.pushMessage({ role: "user" }, trimmed);
        const id = messages.pushMessage({ role: "assistant" });
        const written = messages.saveLast(2);
        try {
          await generate(id, undefined, written);
        } finally {
          await written.catch(() => undefined);
        }
      });
    },
    newSwipe: whole(async (id: string) => {
      // A stopped reply may still be ending after Stop has cleared the flag.
      if (messages.generatingId() !== undefined) throw new Error("Message already in progress");
      await runFlow((generate) =>
        generate(id, async () => {
          startNewVersion(messages.findMessage(id));
          await messages.saveMessage(id);
        }),
      );
    }),
  }) as InstructChatSession;
  return session;
}

export function useInstructChatSession(): InstructChatSession {
  const session = inject(instructChatSessionKey, undefined);
  if (!session) throw new Error("useInstructChatSession() called outside of an instruct chat page");
  return session;
}
