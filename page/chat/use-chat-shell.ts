// What the chat and instruct screens share: the route's checks before a session opens, then the
// rendered run of messages kept at the newest one, sending the input box and stopping a reply
// that is still streaming when the screen is left.
import { onBeforeUnmount, onMounted, ref } from "vue";
import { useRoute, useRouter } from "vue-router";
import { failureMessage } from "@/toolkit/error-text";
import { routeName, type RouteName } from "@/toolkit/route-names";
import { useSettingsStore } from "@/toolkit/stores/settings";
import { useToastStore } from "@/toolkit/stores/toast";
import { useAutoScroll } from "./auto-scroll";
import { useMessageWindow, windowStep } from "./message-window";
import { isSendKey, sendDraft, type Sendable } from "./send-draft";
import { useStoredDraft, type StoredDraft } from "./stored-draft";

interface OpenedRoute {
  chatId: string;
  presetId: string;
  draft: StoredDraft;
}

/**
 * The chat the route names, the active preset and the chat's draft stored under `draftPrefix`.
 * Without a chat id the screen goes to `list`, without a preset to the presets; either throws.
 */
export function openChatRoute(list: RouteName, draftPrefix: string): OpenedRoute {
  const route = useRoute();
  const router = useRouter();
  const chatId = route.params.id;
  const draft = useStoredDraft(`${draftPrefix}-${String(chatId)}`);
  if (typeof chatId !== "string" || chatId === "") {
    void router.push({ name: list });
    throw new Error("Invalid chat ID");
  }
  const presetId = useSettingsStore().preset;
  if (!presetId) {
    void router.push({ name: routeName.presets });
    throw new Error("No active generation connection. Please create one.");
  }
  return { chatId, presetId, draft };
}

/** Messages read when the chat opens: a few screenfuls. */
const openingMessages = 4 * windowStep;

/**
 * A long chat opens with its newest messages; the older ones are read once the first frame is
 * shown and go in with the message window shifted by their count in the same turn.
 */
export function newestFirst() {
  let olderInserted = (_count: number): void => undefined;
  const toast = useToastStore();
  return {
    options: { newest: openingMessages, olderInserted: (count: number) => olderInserted(count) },
    follow(shell: { session: { loadOlder(): Promise<void> }; olderInserted(count: number): void }): void {
      olderInserted = shell.olderInserted;
      onMounted(() =>
        requestAnimationFrame(() =>
          setTimeout(() =>
            shell.session
              .loadOlder()
              .catch((failure: unknown) => toast.error(failureMessage(failure) ?? "An unknown error occurred")),
          ),
        ),
      );
    },
  };
}

interface ShellSession<M> extends Sendable {
  chat: { id: string; messages: readonly M[] };
  pendingMessage: boolean;
  stopGeneration(): void;
  loadOlder(): Promise<void>;
}

export function useChatShell<M>(session: ShellSession<M>, draft: StoredDraft) {
  const scroller = ref<HTMLElement>();
  const content = ref<HTMLElement>();
  const messageWindow = useMessageWindow(() => session.chat.messages, scroller);
  const { showsNewest, showNewest } = messageWindow;
  const { toEnd } = useAutoScroll(scroller, content, () => showsNewest.value);

  // A send shows the newest messages again when a find has moved the list away from them.
  const send = (): Promise<void> => {
    if (!showsNewest.value) void showNewest().then(toEnd);
    return sendDraft(session, draft);
  };
  const sendOnKey = (event: KeyboardEvent): void => {
    if (!isSendKey(event)) return;
    event.preventDefault();
    void send();
  };

  onBeforeUnmount(() => {
    if (session.pendingMessage) session.stopGeneration();
  });
  return { session, draft, scroller, content, ...messageWindow, send, sendOnKey };
}

export type ChatShell<M> = ReturnType<typeof useChatShell<M>>;
