// A screen's actions without data to load: failures go to the page's error path, as with
// `useLoaded`'s `act`, and the screen sets up without waiting.
import { ErrorCodes, getCurrentInstance, handleError } from "vue";

/**
 * Wraps one of the screen's actions: runs it and answers true, or hands its failure to the
 * page's error path and answers false, so it is safe to call from anywhere (a template event, a
 * confirm dialog, a timer).
 */
export type Act = <Args extends unknown[]>(
  action: (...args: Args) => Promise<unknown>,
) => (...args: Args) => Promise<boolean>;

/** Called in a screen's setup, before any wait: after one Vue no longer knows the screen. */
export function useAction(): Act {
  const screen = getCurrentInstance();
  if (!screen) throw new Error("useAction() called outside a screen's setup");
  return (action) =>
    async (...args) => {
      try {
        await action(...args);
        return true;
      } catch (failure) {
        handleError(failure, screen, ErrorCodes.COMPONENT_EVENT_HANDLER, false);
        return false;
      }
    };
}
