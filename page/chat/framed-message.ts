// A streaming reply's events can come far faster than the screen is drawn, and each change of a
// message would render its card again. While a reply streams into a message, its card follows the
// message's changing fields at most once per animation frame; otherwise at once.
import { onBeforeUnmount, shallowRef, watch, type ShallowRef } from "vue";
import type { SessionMessage } from "@/engine/message-session";
import { growthOf, type TextChange } from "@/engine/reply-growth";

/** The fields of a message that a streamed reply changes. */
export interface StreamedFields {
  content: string;
  reasoning: string;
  timeTaken: number | undefined;
  /** How the content changed since the frame before, while a reply streams into it. */
  change?: TextChange | undefined;
}

const fieldsOf = (message: SessionMessage): StreamedFields => ({
  content: message.content,
  reasoning: message.reasoning,
  timeTaken: message.meta?.timeTaken,
});

export function useFramedMessage(
  message: () => SessionMessage,
  streaming: () => boolean,
): Readonly<ShallowRef<StreamedFields>> {
  const shown = shallowRef(fieldsOf(message()));
  let frame: number | undefined;
  const show = () => {
    frame = undefined;
    shown.value = { ...fieldsOf(message()), change: growthOf(message())?.look() };
  };
  const cancel = () => {
    if (frame !== undefined) cancelAnimationFrame(frame);
    frame = undefined;
  };
  // Synchronous, so that an event only marks the frame; the card renders when the frame comes.
  watch(
    () => [fieldsOf(message()), streaming()] as const,
    ([, now]) => {
      if (!now) {
        cancel();
        show();
      } else frame ??= requestAnimationFrame(show);
    },
    { flush: "sync" },
  );
  onBeforeUnmount(cancel);
  return shown;
}
