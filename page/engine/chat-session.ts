// The engine object behind one open role-play chat: keeps the chat record in memory, carries
// out every change the user asks for and writes it back after each: the whole record, or only
// the message that changed or was added.
import { inject, reactive, toRaw, type InjectionKey } from "vue";
import { chatWithNewest, olderMessages as readOlderMessages } from "@/data/chat-reads";
import { charactersByIds, loreBooksByIds } from "@/data/lists";
import { appendChatMessages, saveChatMessage } from "@/data/message-save";
import type { ChatMessage } from "@/data/records";
import { charactersRepository, chatsRepository, generationPresetsRepository } from "@/data/repository";
import { generateMessage } from "./generate-message";
import { LiveSessions, messageCore, type MessageOperations } from "./message-session";
import { olderMessages } from "./older-messages";
import { pickRespondent } from "./pick-respondent";
import { prepareChatLog, type SessionCore, type SessionState } from "./session-core";
import type { SessionSettings } from "./session-settings";
import { runSlashCommand } from "./slash-commands";
import { summarizeChat, summarizeMessage, unsummarizedMessages, type SummaryState } from "./summaries";
import { clampActiveIndex, startNewVersion } from "./swipes";

export const chatSessionKey: InjectionKey<ChatSession> = Symbol("chat session");

export interface ChatSession extends SessionState, SummaryState, MessageOperations {
  /**
   * Puts the older messages of a session opened with only its newest ones in front of them; every
   * operation waits for it and starts it if need be.
   */
  loadOlder(): Promise<void>;
  processMessage(text: string): Promise<void>;
  newSwipe(id: string, instruction?: string): Promise<void>;
  summarizeMessage(id: string): Promise<void>;
  summarizeChat(): Promise<void>;
  /** The message a reply is being generated into, if any. */
  readonly generatingId: string | undefined;
}

// Speaker choices, replies and summary batches keep their chat's session live.
const liveSessions = new LiveSessions<ChatSession>();

// Reads run together and are awaited in order, so a failure is the one that reading them one
// after another would have raised first; the others' failures are not reported unhandled.
function early<T>(read: Promise<T>): Promise<T> {
  read.catch(() => undefined);
  return read;
}

async function loadCore(
  chatId: string,
  presetId: string,
  newest: number | undefined,
): Promise<Omit<SessionCore, "stopSignal" | "saveChat" | "saveMessage" | "settings"> & { more: boolean }> {
  const presetRead = early(generationPresetsRepository.get(presetId));
  const { chat, more } =
    newest === undefined
      ? { chat: await chatsRepository.get(chatId), more: false }
      : await chatWithNewest(chatId, newest);
  for (const message of chat.messages) clampActiveIndex(message);
  const charactersRead = early(charactersByIds(chat.characters));
  const userCharacterRead = early(charactersRepository.get(chat.userCharacter));
  const loreBooksRead = early(loreBooksByIds(chat.lore.map((attachment) => attachment.id)));
  const characters = await charactersRead;
  const userCharacter = await userCharacterRead;
  const loreBooks = await loreBooksRead;
  const preset = await presetRead;
  return {
    state: {
      chat,
      characterMap: new Map(characters.map((character) => [character.id, character])),
      pendingMessage: false,
      pendingPick: false,
    },
    characters,
    userCharacter,
    loreBooks,
    preset,
    more,
  };
}

export interface ChatSessionOptions {
  /** Loads only this many of the newest messages; the others follow with `loadOlder`. */
  newest?: number;
  /** Called with the older messages' count in the same turn as they go in, before anything renders them. */
  olderInserted?(count: number): void;
}

/** `settings` is read afresh at each use: the template for every prompt, the summary options for every summary. */
export async function createChatSession(
  chatId: string,
  presetId: string,
  settings: SessionSettings,
  options: ChatSessionOptions = {},
): Promise<ChatSession> {
  const live = liveSessions.get(chatId);
  if (live) return live;

  const { more, ...loaded } = await loadCore(chatId, presetId, options.newest);
  const opened = loaded.state.chat.messages.length;
  const older = olderMessages({
    more,
    read: () => readOlderMessages(chatId, opened),
    insert: (messages) => {
      state.chat.messages.splice(0, 0, ...messages);
      options.olderInserted?.(messages.length);
      // In a task of its own, while the user reads: a send right after would build it whole.
      setTimeout(() => prepareChatLog(core));
    },
  });
  const { loadOlder, whole } = older;
  let replyFlowBusy = false;
  const messages = messageCore<ChatMessage>({
    messages: () => state.chat.messages,
    saveChat: () => core.saveChat(),
    saveOne: (position, message) =>
      saveChatMessage({ chatId: state.chat.id, position, message, totalTokens: state.chat.totalTokens }),
    appendMany: (position, added) =>
      appendChatMessages({ chatId: state.chat.id, position, messages: added, totalTokens: state.chat.totalTokens }),
  });
  const tracked = <T>(work: () => Promise<T>): Promise<T> => liveSessions.track(chatId, session, work);
  const addMessage = (characterId: string, content?: string) => messages.addMessage({ characterId }, content);

  const generate = (messageId: string, instruction?: string, written?: Promise<void>) =>
    messages.generateInto(messageId, () => generateMessage(core, messageId, instruction, written));

  // The new messages are written in one write that runs beside the reply's request; the reply's
  // own saves follow it, and its failure ends the reply.
  const replyInto = async (respondent: string, added: number, instruction?: string): Promise<void> => {
    const messageId = messages.pushMessage({ characterId: respondent });
    if (instruction !== undefined && instruction !== "") messages.findMessage(messageId).userInstruction = instruction;
    const written = messages.saveLast(added + 1);
    try {
      await generate(messageId, undefined, written);
    } finally {
      await written.catch(() => undefined);
    }
  };

  const requestReply = async (text: string, instruction?: string): Promise<void> => {
    const candidates = core.characters.filter((character) => character.id !== state.chat.userCharacter);
    if (candidates.length === 1) {
      if (text !== "") messages.pushMessage({ characterId: state.chat.userCharacter }, text);
      await replyInto(candidates[0]!.id, text === "" ? 0 : 1, instruction);
      return;
    }
    // The choice of a speaker reads the chat with the user's message in it, stored first.
    if (text !== "") await addMessage(state.chat.userCharacter, text);
    if (candidates.length === 0) throw new Error("No character in this chat can reply");
    const respondent = await pickRespondent(core, candidates);
    if (respondent === undefined) return;
    await replyInto(respondent, 0, instruction);
  };

  const newSwipe = (id: string, instruction?: string): Promise<void> =>
    tracked(async () => {
      if (state.pendingMessage || messages.generatingId() !== undefined) throw new Error("Message already in progress");
      const message = messages.findMessage(id);
      // The new version is made and saved under the same guard as its reply.
      await messages.generateInto(id, async () => {
        startNewVersion(message);
        await core.saveMessage(id);
        await generateMessage(core, id, instruction);
      });
    });

  const summarizeOne = (id: string) => summarizeMessage(core, id);

  const session: ChatSession = reactive({
    ...loaded.state,
    ...older.operations(messages.operations),
    pendingSummary: false,
    summaryProgress: { current: 0, total: 0 },
    get generatingId() {
      return messages.generatingId();
    },
    get unsummarizedMessages() {
      return unsummarizedMessages(state.chat.messages, settings.summarization.recentMessagesToKeep);
    },
    async processMessage(text: string) {
      // Taken before the first wait, so two quick sends cannot both start a reply.
      if (state.pendingMessage || state.pendingPick || replyFlowBusy) throw new Error("Message already in progress");
      replyFlowBusy = true;
      try {
        if (!older.isWhole) await loadOlder();
        await tracked(() =>
          text.startsWith("/")
            ? runSlashCommand(
                {
                  characters: core.characters,
                  userCharacterId: state.chat.userCharacter,
                  lastMessageId: () => state.chat.messages.at(-1)?.id,
                  addMessage,
                  generateMessage: generate,
                  requestReply,
                  newSwipe,
                },
                text,
              )
            : requestReply(text),
        );
      } finally {
        replyFlowBusy = false;
      }
    },
    newSwipe: whole(newSwipe),
    summarizeMessage: whole((id: string) => tracked(() => summarizeOne(id))),
    summarizeChat: whole(() => tracked(() => summarizeChat(session, summarizeOne))),
  }) as ChatSession;
  const state: SessionState = session;
  const core: SessionCore = {
    ...loaded,
    settings,
    state,
    stopSignal: messages.stopSignal,
    saveMessage: messages.saveMessage,
    saveChat: () => chatsRepository.update(state.chat.id, toRaw(state.chat)),
  };
  return session;
}

export function useChatSession(): ChatSession {
  const session = inject(chatSessionKey, undefined);
  if (!session) throw new Error("useChatSession() called outside of a chat page");
  return session;
}
