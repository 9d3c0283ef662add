// Long lists are built a slice at a time: the first slice fills the window on the first paint and
// each later frame adds the next. A slice goes into the page as one element holding its items:
// the web view pays for each insertion of an element holding buttons in proportion to the whole
// page, so inserting a thousand cards one by one takes seconds where seventeen slices take
// milliseconds.
import { computed, onUnmounted, ref, watch, type ComputedRef, type Ref } from "vue";

export const SLICE_SIZE = 60;

/** `items` cut into slices of `SLICE_SIZE`; the first at once, one more each frame until all are there. */
export function useGradualSlices<T>(items: Readonly<Ref<readonly T[]>>): ComputedRef<readonly (readonly T[])[]> {
  const slices = computed(() => {
    const all = items.value;
    const cut: (readonly T[])[] = [];
    for (let at = 0; at < all.length; at += SLICE_SIZE) cut.push(all.slice(at, at + SLICE_SIZE));
    return cut;
  });
  const count = ref(1);
  let frame: number | undefined;

  const grow = (): void => {
    frame = undefined;
    if (count.value >= slices.value.length) return;
    count.value++;
    if (count.value < slices.value.length) frame = requestAnimationFrame(grow);
  };
  watch(
    slices,
    () => {
      if (frame === undefined && count.value < slices.value.length) frame = requestAnimationFrame(grow);
    },
    { immediate: true },
  );
  onUnmounted(() => {
    if (frame !== undefined) cancelAnimationFrame(frame);
  });

  return computed(() => slices.value.slice(0, count.value));
}
