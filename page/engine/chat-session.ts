// The engine object behind one open role-play chat: keeps the chat record in memory, carries
// out every change the user asks for and writes the whole record back after each.
import { inject, reactive, toRaw } from "vue";
import { charactersByIds, loreBooksByIds } from "@/data/lists";
import { randomId } from "@/data/random-id";
import type { ChatMessage } from "@/data/records";
import { charactersRepository, chatsRepository, generationPresetsRepository } from "@/data/repository";
import { generateMessage } from "./generate-message";
import { pickRespondent } from "./pick-respondent";
import type { SessionCore, SessionState } from "./session-core";
import type { SessionSettings } from "./session-settings";
import { runSlashCommand } from "./slash-commands";
import { summarizeChat, summarizeMessage, unsummarizedMessages, type SummaryState } from "./summaries";
import { clampActiveIndex, deleteDisplayed, showNext, showPrevious, startNewVersion } from "./swipes";

export const chatSessionKey = "chatSession";

export interface ChatSession extends SessionState, SummaryState {
  processMessage(text: string): Promise<void>;
  editMessage(id: string, text: string): Promise<void>;
  deleteMessage(id: string): Promise<void>;
  newSwipe(id: string, instruction?: string): Promise<void>;
  swipeLeft(id: string): Promise<void>;
  swipeRight(id: string): Promise<void>;
  deleteSwipe(id: string): Promise<void>;
  summarizeMessage(id: string): Promise<void>;
  summarizeChat(): Promise<void>;
  stopGeneration(): void;
}

// One live session per chat: a screen that opens a chat whose speaker choice, reply or summary
// batch still runs gets that session, so two sessions never write different message lists to
// one chat.
const liveSessions = new Map<string, ChatSession>();

async function loadCore(
  chatId: string,
  presetId: string,
): Promise<Omit<SessionCore, "stopSignal" | "saveChat" | "settings">> {
  const chat = await chatsRepository.get(chatId);
  for (const message of chat.messages) clampActiveIndex(message);
  const characters = await charactersByIds(chat.characters);
  const userCharacter = await charactersRepository.get(chat.userCharacter);
  const loreBooks = await loreBooksByIds(chat.lore.map((attachment) => attachment.id));
  const preset = await generationPresetsRepository.get(presetId);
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
  };
}

/** `settings` is read afresh at each use: the template for every prompt, the summary options for every summary. */
export async function createChatSession(
  chatId: string,
  presetId: string,
  settings: SessionSettings,
): Promise<ChatSession> {
  const live = liveSessions.get(chatId);
  if (live) return live;

  const loaded = await loadCore(chatId, presetId);
  let stop = new AbortController();
  let running = 0;
  let replyFlowBusy = false;

  // Counts the operations that outlive a screen, for the one-session-per-chat rule.
  const tracked = async <T>(work: () => Promise<T>): Promise<T> => {
    running += 1;
    liveSessions.set(chatId, session);
    try {
      return await work();
    } finally {
      running -= 1;
      if (running === 0 && liveSessions.get(chatId) === session) liveSessions.delete(chatId);
    }
  };

  const findMessage = (id: string): ChatMessage => {
    const message = state.chat.messages.find((candidate) => candidate.id === id);
    if (!message) throw new Error("Message not found");
    return message;
  };

  const addMessage = async (characterId: string, content = ""): Promise<string> => {
    const id = randomId();
    state.chat.messages.push({ id, characterId, content, reasoning: "", activeIndex: 0, alternatives: [] });
    await core.saveChat();
    return id;
  };

  const generate = (messageId: string, instruction?: string) => generateMessage(core, messageId, instruction);

  const requestReply = async (text: string, instruction?: string): Promise<void> => {
    if (text !== "") await addMessage(state.chat.userCharacter, text);
    const candidates = core.characters.filter((character) => character.id !== state.chat.userCharacter);
    if (candidates.length === 0) throw new Error("No character in this chat can reply");
    const respondent = candidates.length === 1 ? candidates[0]!.id : await pickRespondent(core, candidates);
    const messageId = await addMessage(respondent);
    await generate(messageId, instruction);
  };

  const newSwipe = (id: string, instruction?: string): Promise<void> =>
    tracked(async () => {
      if (state.pendingMessage) throw new Error("Message already in progress");
      const message = findMessage(id);
      startNewVersion(message);
      await core.saveChat();
      await generate(id, instruction);
    });

  const summarizeOne = (id: string) => summarizeMessage(core, id);

  const session: ChatSession = reactive({
    ...loaded.state,
    pendingSummary: false,
    summaryProgress: { current: 0, total: 0 },
    get unsummarizedMessages() {
      return unsummarizedMessages(state.chat.messages, settings.summarization.recentMessagesToKeep);
    },
    async processMessage(text: string) {
      // Taken before the first wait, so two quick sends cannot both start a reply.
      if (state.pendingMessage || state.pendingPick || replyFlowBusy) throw new Error("Message already in progress");
      replyFlowBusy = true;
      try {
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
    async editMessage(id: string, text: string) {
      findMessage(id).content = text;
      await core.saveChat();
    },
    async deleteMessage(id: string) {
      const position = state.chat.messages.findIndex((candidate) => candidate.id === id);
      if (position < 0) throw new Error("Message not found");
      state.chat.messages.splice(position, 1);
      await core.saveChat();
    },
    newSwipe,
    async swipeLeft(id: string) {
      const message = state.chat.messages.find((candidate) => candidate.id === id);
      if (message && showPrevious(message)) await core.saveChat();
    },
    async swipeRight(id: string) {
      const message = state.chat.messages.find((candidate) => candidate.id === id);
      if (message && showNext(message)) await core.saveChat();
    },
    async deleteSwipe(id: string) {
      deleteDisplayed(findMessage(id));
      await core.saveChat();
    },
    summarizeMessage: (id: string) => tracked(() => summarizeOne(id)),
    summarizeChat: () => tracked(() => summarizeChat(session, summarizeOne)),
    stopGeneration() {
      stop.abort();
      stop = new AbortController();
    },
  }) as ChatSession;
  const state: SessionState = session;
  const core: SessionCore = {
    ...loaded,
    settings,
    state,
    stopSignal: () => stop.signal,
    saveChat: () => chatsRepository.update(state.chat.id, toRaw(state.chat)),
  };
  return session;
}

export function useChatSession(): ChatSession {
  const session = inject<ChatSession | undefined>(chatSessionKey, undefined);
  if (!session) throw new Error("useChatSession() called outside of a chat page");
  return session;
}
