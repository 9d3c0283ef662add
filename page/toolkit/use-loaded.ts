// The loading pattern of every screen that shows stored data: load before the screen shows,
// reload after the screen's own actions, and hand failures to the page's error path.
import { shallowRef, type Ref, type ShallowRef } from "vue";
import { useAction, type Act } from "./use-action";

export interface Loaded<T> {
  /** What the last completed load answered. */
  data: Readonly<Ref<T>>;
  /** Loads again; a load that ends after a newer one has ended is dropped. False when it failed. */
  reload(): Promise<boolean>;
  /**
   * Wraps one of the screen's actions: runs it, then reloads. A failure goes to the page's error
   * path and the wrapped action answers false, so it is safe to call from anywhere (a template
   * event, a confirm dialog, a timer). The screen reloads after a failure too: an action that
   * failed half way may have written some of its records, and they must show.
   */
  act<Args extends unknown[]>(action: (...args: Args) => Promise<unknown>): (...args: Args) => Promise<boolean>;
}

/**
 * Awaited in a screen's `<script setup>`: the screen shows once the first load is done, and a
 * failed first load reaches the page root's error capture with nothing shown.
 */
export async function useLoaded<T>(load: () => Promise<T>): Promise<Loaded<T>> {
  // Taken before the first wait: after it Vue no longer knows which screen is being set up.
  const run = useAction();
  return loadedInto(shallowRef(await load()), load, run);
}

/**
 * As `useLoaded`, for a screen that shows a quicker part of its data meanwhile: called before the
 * setup's first wait, it starts the first load and answers at once, its data undefined until that
 * load is done. A failed first load goes to the page's error path, as an action's does.
 */
export function useLoading<T>(load: () => Promise<T>): Loaded<T | undefined> {
  const loaded = loadedInto<T | undefined>(shallowRef(), load, useAction());
  void loaded.reload();
  return loaded;
}

function loadedInto<T>(data: ShallowRef<T>, load: () => Promise<T>, run: Act): Loaded<T> {
  let started = 0;
  let shown = 0;

  const reload = run(async () => {
    const ticket = ++started;
    const value = await load();
    if (ticket > shown) {
      shown = ticket;
      data.value = value;
    }
  });

  const act =
    <Args extends unknown[]>(action: (...args: Args) => Promise<unknown>) =>
    async (...args: Args): Promise<boolean> => {
      const done = await run(action)(...args);
      const reloaded = await reload();
      return done && reloaded;
    };

  return { data, reload, act };
}
