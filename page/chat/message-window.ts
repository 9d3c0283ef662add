// Which messages of a chat are rendered: a run of neighbours, normally the newest ones, growing as
// the user scrolls towards either end of it. A long chat then opens with a few cards instead of
// thousands: formatting a card's text is the main cost of opening, so a step is about a screenful.
// A find match far back moves the run there instead of rendering everything after it.
import { computed, nextTick, onBeforeUnmount, onMounted, ref, type Ref } from "vue";

export const windowStep = 12;
/** Within this distance of either end of the rendered messages, more are added there. */
const nearEndPx = 600;
/** Messages rendered before a match that the run moved to. */
const beforeMatch = 2;
/** A match this close to the run is reached by growing the run instead of moving it. */
const nearRun = 4 * windowStep;

export function useMessageWindow<T>(messages: () => readonly T[], scroller: Ref<HTMLElement | undefined>) {
  const start = ref(Math.max(0, messages().length - windowStep));
  /** One past the last rendered message; undefined while the run reaches the newest message. */
  const end = ref<number | undefined>();
  const last = computed(() => Math.min(end.value ?? Infinity, messages().length));
  const first = computed(() => Math.min(start.value, Math.max(0, last.value - windowStep)));
  const shown = computed(() => messages().slice(first.value, last.value));
  const showsNewest = computed(() => end.value === undefined);

  // Older messages go in above the view; the view keeps its distance from the end.
  const showFrom = async (position: number) => {
    const element = scroller.value;
    if (position >= first.value) return;
    const fromEnd = element ? element.scrollHeight - element.scrollTop : 0;
    start.value = Math.max(0, position);
    await nextTick();
    if (element) element.scrollTop = element.scrollHeight - fromEnd;
    fill();
  };

  // Newer messages go in below the view, which stays where it is.
  const showUntil = async (position: number) => {
    if (end.value === undefined) return;
    end.value = position >= messages().length ? undefined : position;
    await nextTick();
    fill();
  };

  /** Makes the message at `position` rendered, moving the run there when it lies outside. */
  const showAround = async (position: number) => {
    if (position >= first.value && position < last.value) return;
    if (position < first.value && last.value - position <= nearRun) return showFrom(position);
    if (position >= last.value && position - first.value < nearRun) return showUntil(position + 1);
    start.value = Math.max(0, position - beforeMatch);
    end.value = start.value + windowStep >= messages().length ? undefined : start.value + windowStep;
    await nextTick();
  };

  /** Older messages went in before all of them: the same ones stay rendered. */
  const olderInserted = (count: number) => {
    start.value += count;
    if (end.value !== undefined) end.value += count;
    void nextTick(fill);
  };

  /** Back to the newest messages, as the chat opened. */
  const showNewest = async () => {
    if (end.value === undefined) return;
    end.value = undefined;
    start.value = Math.max(0, messages().length - windowStep);
    await nextTick();
  };

  // Short messages may not fill the view, and a view that cannot scroll sends no scroll event:
  // more are added until the rendered ones reach far enough beyond it. A list that is not laid
  // out (no height) is left alone.
  function fill(): void {
    const element = scroller.value;
    if (!element || element.clientHeight === 0) return;
    if (element.scrollTop < nearEndPx && first.value > 0) void showFrom(first.value - windowStep);
    else if (element.scrollHeight - element.scrollTop - element.clientHeight < nearEndPx)
      void showUntil(last.value + windowStep);
  }
  onMounted(() => {
    scroller.value?.addEventListener("scroll", fill, { passive: true });
    void nextTick(fill);
  });
  onBeforeUnmount(() => scroller.value?.removeEventListener("scroll", fill));

  return { first, shown, showsNewest, showAround, showNewest, olderInserted };
}
