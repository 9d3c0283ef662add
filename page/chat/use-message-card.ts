// What a message card of either chat kind derives from its message and session: the streaming and
// thinking flags, the frame-limited fields it shows, the edit, and the wiring of body and swipe bar.
import { computed } from "vue";
import type { MessageOperations, SessionMessage } from "@/engine/message-session";
import { useFramedMessage } from "./framed-message";
import { useMessageEdit } from "./message-edit";

/** What a card asks of a session of either kind. */
export interface CardSession extends MessageOperations {
  readonly generatingId: string | undefined;
  readonly pendingMessage: boolean;
  newSwipe(id: string): Promise<void>;
}

export interface CardProps {
  message: SessionMessage;
  isLast: boolean;
}

export function useMessageCard(props: () => CardProps, session: CardSession) {
  const message = () => props().message;
  // A reply streaming into this message would overwrite an edit or a version moved meanwhile.
  const streaming = computed(() => session.generatingId === message().id);
  const shown = useFramedMessage(message, () => streaming.value);
  const thinking = computed(
    () => props().isLast && session.pendingMessage && shown.value.reasoning !== "" && shown.value.content === "",
  );
  const edit = useMessageEdit(
    (text) => session.editMessage(message().id, text),
    () => !streaming.value,
  );

  const body = computed(() => ({
    content: shown.value.content,
    change: shown.value.change,
    reasoning: shown.value.reasoning,
    edit,
    thinking: thinking.value,
    streaming: streaming.value,
    waiting: session.pendingMessage,
  }));
  const swipeBar = computed(() => ({
    activeIndex: message().activeIndex,
    alternatives: message().alternatives.length,
    disabled: streaming.value,
  }));
  const swipes = {
    previous: () => session.swipeLeft(message().id),
    next: () => session.swipeRight(message().id),
    delete: () => session.deleteSwipe(message().id),
    regenerate: () => session.newSwipe(message().id),
  };
  const remove = () => session.deleteMessage(message().id);

  return { streaming, shown, edit, body, swipeBar, swipes, remove };
}
