// Sending the input box's text to a session. A text the session refuses before it takes it
// goes back into the box and its stored draft, so the user's typing is not lost; blanks alone
// are dropped, as a sent text is.
import { watch } from "vue";
import { failureMessage } from "@/toolkit/error-text";
import { useToastStore } from "@/toolkit/stores/toast";
import type { StoredDraft } from "./stored-draft";

export interface Sendable {
  chat: { messages: readonly unknown[] };
  pendingMessage: boolean;
  pendingPick?: boolean;
  processMessage(text: string): Promise<void>;
}

export async function sendDraft(session: Sendable, draft: StoredDraft): Promise<void> {
  const typed = draft.take();
  // Anything the session starts shows in one of these before the failure can arrive.
  let taken = false;
  const stopWatching = watch(
    () => [session.chat.messages.length, session.pendingMessage, session.pendingPick],
    () => (taken = true),
    { flush: "sync" },
  );
  try {
    await session.processMessage(typed.trim());
  } catch (failure) {
    if (!taken && draft.text.value === "" && typed.trim() !== "") draft.change(typed);
    useToastStore().error(failureMessage(failure) ?? "An unknown error occurred");
  } finally {
    stopWatching();
  }
}

/** Enter without Shift, Ctrl, Alt or Meta sends. */
export const isSendKey = (event: KeyboardEvent): boolean =>
  event.key === "Enter" && !event.shiftKey && !event.ctrlKey && !event.altKey && !event.metaKey;
