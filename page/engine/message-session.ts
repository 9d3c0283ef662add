// What both chat kinds do alike: find, add, edit and delete messages, step through and delete
// versions, stop the running reply, and keep one live session per chat.
import { shallowRef, toRaw } from "vue";
import { randomId } from "@/data/random-id";
import type { MessageMeta, MessageVariant } from "@/data/records";
import { beforeWindowClose } from "@/shell/window";
import { deleteDisplayed, showNext, showPrevious } from "./swipes";

/** The fields every message of either chat kind has. */
export interface SessionMessage {
  id: string;
  content: string;
  reasoning: string;
  meta?: MessageMeta;
  activeIndex: number;
  alternatives: MessageVariant[];
}

/** The operations a screen calls on a session of either kind. */
export interface MessageOperations {
  editMessage(id: string, text: string): Promise<void>;
  deleteMessage(id: string): Promise<void>;
  swipeLeft(id: string): Promise<void>;
  swipeRight(id: string): Promise<void>;
  deleteSwipe(id: string): Promise<void>;
  stopGeneration(): void;
}

export interface MessageCore<Message extends SessionMessage> {
  operations: MessageOperations;
  /** Fails with "Message not found" when the chat holds no message of that id. */
  findMessage(id: string): Message;
  /** Appends a message with a new id and no versions, saves the chat and answers the id. */
  addMessage(fields: Omit<Message, keyof SessionMessage>, content?: string): Promise<string>;
  /** Appends a message as `addMessage` does, without saving it; answers the id. */
  pushMessage(fields: Omit<Message, keyof SessionMessage>, content?: string): string;
  /** Writes the last `count` messages, none of them stored yet, in one write; the whole chat when they do not follow the stored ones. */
  saveLast(count: number): Promise<void>;
  /** The stop handle current at this moment; Stop ends every flow that took it. */
  stopSignal(): AbortSignal;
  /** Writes one message as it stands; with the whole chat when the stored chat no longer fits it. */
  saveMessage(id: string): Promise<void>;
  /**
   * Runs the generation of one message. Until it ends, the message's versions do not move, its
   * text is not saved over, and deleting it stops the reply first.
   */
  generateInto(id: string, work: () => Promise<void>): Promise<void>;
  /** The id of the message being generated, observable; undefined when none is. */
  generatingId(): string | undefined;
}

export interface MessageCoreConfig<Message extends SessionMessage> {
  /** The chat as the session holds it now. */
  messages(): Message[];
  saveChat(): Promise<void>;
  /**
   * Writes one message (and the chat's token count) over the stored one at its position, or
   * appends it at the end; false when the stored chat does not fit.
   */
  saveOne(position: number, message: Message): Promise<boolean>;
  /** Appends messages to a stored chat of `position` messages in one write; false when it has another count. */
  appendMany(position: number, messages: Message[]): Promise<boolean>;
  /** Runs after Stop has ended the current flows. */
  afterStop?(): void;
}

export function messageCore<Message extends SessionMessage>(config: MessageCoreConfig<Message>): MessageCore<Message> {
  const { messages, saveChat } = config;
  let stop = new AbortController();
  const generating = shallowRef<{ id: string; ended: Promise<void> }>();

  // The reply keeps writing into the message object it started with: a version swapped in or an
  // edit saved meanwhile would be overwritten by its next event.
  const refuseGenerating = (id: string): void => {
    if (generating.value?.id === id) throw new Error("Message already in progress");
  };

  const stopGeneration = (): void => {
    stop.abort();
    stop = new AbortController();
    config.afterStop?.();
  };

  const findMessage = (id: string): Message => {
    const message = messages().find((candidate) => candidate.id === id);
    if (!message) throw new Error("Message not found");
    return message;
  };

  const saveMessage = async (id: string): Promise<void> => {
    const list = toRaw(messages());
    const position = list.findIndex((candidate) => candidate.id === id);
    const message = list[position];
    if (message && (await config.saveOne(position, message))) return;
    await saveChat();
  };

  // A version step on an unknown message, or past either end, changes and saves nothing.
  const step = async (id: string, move: (message: Message) => boolean): Promise<void> => {
    refuseGenerating(id);
    const message = messages().find((candidate) => candidate.id === id);
    if (message && move(message)) await saveMessage(id);
  };

  const pushMessage = (fields: Omit<Message, keyof SessionMessage>, content = ""): string => {
    const id = randomId();
    // The kind's own fields follow the id, as stored messages have always been written.
    const message = { id, ...fields, content, reasoning: "", activeIndex: 0, alternatives: [] };
    messages().push(message as unknown as Message);
    return id;
  };

  return {
    findMessage,
    async addMessage(fields, content) {
      const id = pushMessage(fields, content);
      await saveMessage(id);
      return id;
    },
    pushMessage,
    async saveLast(count) {
      const list = toRaw(messages());
      const position = list.length - count;
      if (await config.appendMany(position, list.slice(position))) return;
      await saveChat();
    },
    stopSignal: () => stop.signal,
    saveMessage,
    async generateInto(id, work) {
      let ended = (): void => undefined;
      const entry = { id, ended: new Promise<void>((resolve) => (ended = resolve)) };
      generating.value = entry;
      // Closing the window stops the reply as Stop does, which stores what is shown.
      const forget = beforeWindowClose(() => {
        stopGeneration();
        return entry.ended;
      });
      try {
        await work();
      } finally {
        forget();
        if (generating.value === entry) generating.value = undefined;
        ended();
      }
    },
    generatingId: () => generating.value?.id,
    operations: {
      async editMessage(id, text) {
        refuseGenerating(id);
        findMessage(id).content = text;
        await saveMessage(id);
      },
      async deleteMessage(id) {
        const running = generating.value;
        if (running?.id === id) {
          stopGeneration();
          await running.ended;
        }
        const list = messages();
        const position = list.findIndex((candidate) => candidate.id === id);
        if (position < 0) throw new Error("Message not found");
        list.splice(position, 1);
        await saveChat();
      },
      swipeLeft: (id) => step(id, showPrevious),
      swipeRight: (id) => step(id, showNext),
      async deleteSwipe(id) {
        refuseGenerating(id);
        deleteDisplayed(findMessage(id));
        await saveMessage(id);
      },
      stopGeneration,
    },
  };
}

/**
 * One live session per chat: a screen that opens a chat while one of its flows still runs gets
 * the session running it, so two sessions never write different message lists to one chat.
 */
export class LiveSessions<Session> {
  private readonly live = new Map<string, { session: Session; running: number }>();

  get(chatId: string): Session | undefined {
    return this.live.get(chatId)?.session;
  }

  /** Runs a flow that may outlive the screen; the session stays live until its last flow ends. */
  async track<T>(chatId: string, session: Session, work: () => Promise<T>): Promise<T> {
    let entry = this.live.get(chatId);
    if (entry?.session !== session) {
      entry = { session, running: 0 };
      this.live.set(chatId, entry);
    }
    entry.running += 1;
    try {
      return await work();
    } finally {
      entry.running -= 1;
      if (entry.running === 0 && this.live.get(chatId) === entry) this.live.delete(chatId);
    }
  }
}
