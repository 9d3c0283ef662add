// Editing one message's text on its card: Ctrl+Enter saves, Escape leaves, saving waits and
// leaves editing only when it succeeded.
import { nextTick, ref } from "vue";

/** `savable` says whether a save may run now: every way of saving asks it. */
export function useMessageEdit(save: (text: string) => Promise<void>, savable: () => boolean) {
  const editing = ref(false);
  const text = ref("");
  // Turns true once the edit box exists, which gives it the focus with the caret at the end.
  const focus = ref(false);

  const start = (content: string) => {
    text.value = content;
    focus.value = false;
    editing.value = true;
    void nextTick(() => (focus.value = true));
  };
  const change = (value: string) => {
    text.value = value;
  };
  const cancel = () => {
    editing.value = false;
  };
  const commit = async () => {
    if (!savable()) return;
    await save(text.value);
    editing.value = false;
  };
  const onKeyDown = (event: KeyboardEvent): Promise<void> | undefined => {
    if (event.key === "Enter" && event.ctrlKey) {
      event.preventDefault();
      return commit();
    }
    if (event.key === "Escape") {
      event.preventDefault();
      cancel();
    }
    return undefined;
  };
  return { editing, text, focus, start, change, cancel, commit, onKeyDown };
}

/** Seconds with two decimals, or nothing when absent. */
export const secondsText = (seconds: number | undefined): string => (seconds === undefined ? "" : seconds.toFixed(2));

export type MessageEdit = ReturnType<typeof useMessageEdit>;
