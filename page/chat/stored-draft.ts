// The unsent text of a chat's input box, kept in local storage under the screen's key.
import { ref, type Ref } from "vue";

export interface StoredDraft {
  text: Ref<string>;
  /** A change made by the user (typing, a completion): the whole text is stored. */
  change(text: string): void;
  /** Empties the box and removes the key; it stays absent until the next change. */
  take(): string;
}

export function useStoredDraft(key: string): StoredDraft {
  const text = ref(localStorage.getItem(key) ?? "");
  return {
    text,
    change(value: string) {
      text.value = value;
      localStorage.setItem(key, value);
    },
    take() {
      const taken = text.value;
      text.value = "";
      localStorage.removeItem(key);
      return taken;
    },
  };
}
