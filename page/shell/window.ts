import { invoke } from "./bridge";
import { listen, type UnlistenFn } from "./events";

/** Closes the main window, which ends the program; once the window asked, after the work before it. */
export function closeWindow(): Promise<void> {
  return invoke("plugin:window|close", { label: "main" });
}

type BeforeClose = () => Promise<void>;

const beforeClose = new Set<BeforeClose>();

/** Runs `work` when the window is about to close, before it closes; answers the function that takes it back. */
export function beforeWindowClose(work: BeforeClose): () => void {
  beforeClose.add(work);
  return () => beforeClose.delete(work);
}

/**
 * Answers the window's close: it waits while the work registered with `beforeWindowClose` runs,
 * then closes. The window does not wait for long: a page that never answers still lets it close.
 */
export function answerWindowClose(): Promise<UnlistenFn> {
  return listen("window-close-requested", () => {
    void Promise.allSettled([...beforeClose].map((work) => Promise.resolve().then(work)))
      .then(closeWindow)
      .catch(() => undefined);
  });
}
