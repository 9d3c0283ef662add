// The keyboard highlight of a drop-down list: the arrow keys move it and wrap around the ends.
import { ref, type Ref } from "vue";

export interface Highlight {
  /** The highlighted row; -1 is none. */
  index: Ref<number>;
  /** Moves by `step` rows, wrapping; from none, up goes to the last row. */
  move(step: number): void;
}

export function useHighlight(count: () => number, initial = 0): Highlight {
  const index = ref(initial);
  function move(step: number): void {
    const rows = count();
    if (rows === 0) return;
    index.value = index.value < 0 && step < 0 ? rows - 1 : (index.value + step + rows) % rows;
  }
  return { index, move };
}
