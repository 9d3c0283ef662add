// Long lists are built a slice at a time: the first slice fills the window on the first paint and
// each later frame adds the next. A slice goes into the page as one element holding its items:
// the web view pays for each insertion of an element holding buttons in proportion to the whole
// page, so inserting a thousand cards one by one takes seconds where seventeen slices take
// milliseconds.
import { computed, onUnmounted, ref, watch, type ComputedRef, type Ref } from "vue";

/**
 * A slice is added at a frame while the user waits for it: it is about a screenful of the largest
 * items (a lore entry's editing card), so no frame builds many screens at once.
 */
export const SCROLLED_SLICE_SIZE = 12;

/**
 * `items` cut into slices of `SCROLLED_SLICE_SIZE`, the first at once; one more is added each frame
 * while `end`, an element right after the list, lies within a few screens of the scrolling view: a
 * list of thousands is built as far as the user scrolls, and the page holds what was seen rather
 * than everything.
 */
export function useScrolledSlices<T>(
  items: Readonly<Ref<readonly T[]>>,
  end: Readonly<Ref<HTMLElement | undefined>>,
): ComputedRef<readonly (readonly T[])[]> {
  let near = false;
  const { shown, grow } = gradualSlices(items, () => near);
  // The end element may come and go (a list shown on demand): each one is watched while it is there.
  watch(
    end,
    (element, _, onCleanup) => {
      near = false;
      if (!element) return;
      const observer = new IntersectionObserver(
        (entries) => {
          near = entries.some((entry) => entry.isIntersecting);
          grow();
        },
        { root: scrollingAncestor(element), rootMargin: nearEndMargin },
      );
      observer.observe(element);
      onCleanup(() => observer.disconnect());
    },
    { immediate: true, flush: "post" },
  );
  return shown;
}

/** How far beyond the view the list is built ahead of the user's scrolling. */
const nearEndMargin = "2000px 0px";

function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let at = element.parentElement; at; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowY;
    if (overflow === "auto" || overflow === "scroll") return at;
  }
  return null;
}

function gradualSlices<T>(items: Readonly<Ref<readonly T[]>>, wanted: () => boolean) {
  const slices = computed(() => {
    const all = items.value;
    const cut: (readonly T[])[] = [];
    for (let at = 0; at < all.length; at += SCROLLED_SLICE_SIZE) cut.push(all.slice(at, at + SCROLLED_SLICE_SIZE));
    return cut;
  });
  const count = ref(1);
  let frame: number | undefined;

  const grow = (): void => {
    if (frame === undefined && count.value < slices.value.length && wanted()) frame = requestAnimationFrame(add);
  };
  const add = (): void => {
    frame = undefined;
    if (count.value >= slices.value.length || !wanted()) return;
    count.value++;
    grow();
  };
  watch(slices, grow, { immediate: true });
  onUnmounted(() => {
    if (frame !== undefined) cancelAnimationFrame(frame);
  });

  return { shown: computed(() => slices.value.slice(0, count.value)), grow };
}
