// A long chat opens with its newest messages. The older ones are read once, on first need, and
// go in front of the loaded ones; every operation waits for them, so no save stores a part of
// the chat.
import type { MessageOperations } from "./message-session";
import { clampActiveIndex, type Versioned } from "./swipes";

interface OlderMessagesConfig<Message> {
  /** Whether the stored chat holds messages before the loaded ones. */
  more: boolean;
  read(): Promise<Message[]>;
  /** Puts the older messages in front of the loaded ones, in the same turn as they are read. */
  insert(older: Message[]): void;
}

export interface OlderMessages {
  loadOlder(): Promise<void>;
  readonly isWhole: boolean;
  /** The operation, run once the whole chat is loaded; at once, in the caller's turn, when it is. */
  whole<Args extends unknown[], T>(operation: (...args: Args) => Promise<T>): (...args: Args) => Promise<T>;
  /** The screen's message operations on the whole chat, Stop at once, and `loadOlder`. */
  operations(operations: MessageOperations): MessageOperations & { loadOlder(): Promise<void> };
}

export function olderMessages<Message extends Versioned>(config: OlderMessagesConfig<Message>): OlderMessages {
  let read: Promise<void> | undefined = config.more ? undefined : Promise.resolve();
  let isWhole = !config.more;
  const loadOlder = (): Promise<void> =>
    (read ??= config.read().then(
      (older) => {
        for (const message of older) clampActiveIndex(message);
        config.insert(older);
        isWhole = true;
      },
      (failure: unknown) => {
        // The next operation tries again.
        read = undefined;
        throw failure;
      },
    ));
  const whole =
    <Args extends unknown[], T>(operation: (...args: Args) => Promise<T>) =>
    (...args: Args): Promise<T> =>
      isWhole ? operation(...args) : loadOlder().then(() => operation(...args));
  return {
    loadOlder,
    get isWhole() {
      return isWhole;
    },
    whole,
    operations: (operations) => ({
      editMessage: whole(operations.editMessage),
      deleteMessage: whole(operations.deleteMessage),
      swipeLeft: whole(operations.swipeLeft),
      swipeRight: whole(operations.swipeRight),
      deleteSwipe: whole(operations.deleteSwipe),
      stopGeneration: operations.stopGeneration,
      loadOlder,
    }),
  };
}
