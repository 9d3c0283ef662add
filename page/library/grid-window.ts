// A long grid draws only the rows near the view: every card in the page makes each frame that adds
// or moves one dearer, so a thousand drawn cards cost seconds to open and long frames to scroll.
// The grid is a column of rows; the rows not drawn are padding above and below the drawn ones, at
// their measured heights or, for rows never drawn, the mean of those measured. When a measurement
// moves the row at the top of the view, the view follows it, so what is on screen stays put.
import { computed, onMounted, onUnmounted, ref, shallowRef, watch, type ComputedRef, type Ref } from "vue";

/** Rows `start` up to `end` are drawn; `before` and `after` stand for the rows around them. */
export interface RowWindow {
  start: number;
  end: number;
  before: number;
  after: number;
}

const noRows: RowWindow = { start: 0, end: 0, before: 0, after: 0 };

/**
 * The rows of these heights (pixels, `gap` between rows) to draw for the view from `top` to
 * `bottom` (pixels from the grid's top): those within `margin` of it, and one more on each side so
 * that the keyboard's next card is always there to move to.
 */
export function rowWindow(heights: readonly number[], gap: number, top: number, bottom: number, margin: number) {
  const count = heights.length;
  if (count === 0) return noRows;
  const height = (row: number) => heights[row]! + gap;
  let start = 0;
  let before = 0;
  while (start < count - 1 && before + heights[start]! <= top - margin) before += height(start++);
  let end = start;
  let reached = before;
  while (end < count && (end === start || reached < bottom + margin)) reached += height(end++);
  if (start > 0) before -= height(--start);
  if (end < count) reached += height(end++);
  let total = reached;
  for (let row = end; row < count; row++) total += height(row);
  return { start, end, before, after: total - reached };
}

/** The top of each row in the list of heights, and the end of the last. */
function rowTops(heights: readonly number[], gap: number): number[] {
  const tops = [0];
  for (const height of heights) tops.push(tops.at(-1)! + height + gap);
  return tops;
}

/** The row whose span holds `y`; the first or last row beyond the ends. */
function rowAt(tops: readonly number[], y: number): number {
  let row = 0;
  while (row < tops.length - 2 && tops[row + 1]! <= y) row++;
  return row;
}

function scrollParent(element: HTMLElement): HTMLElement {
  for (let parent = element.parentElement; parent; parent = parent.parentElement)
    if (/auto|scroll/.test(getComputedStyle(parent).overflowY)) return parent;
  return document.documentElement;
}

export interface GridWindow<T> {
  /** The rows to draw, each with its index among all rows. */
  rows: ComputedRef<{ index: number; items: readonly T[] }[]>;
  /** The items of the drawn rows and of as many rows again on each side, those drawn next. */
  nearby: ComputedRef<readonly T[]>;
  /** The padding that stands for the rows not drawn. */
  padding: ComputedRef<{ paddingTop: string; paddingBottom: string }>;
}

/**
 * Draws `items` as rows of a grid whose columns are those of `probe`, an empty element with the
 * grid's own classes inside `list`. `list` holds the drawn rows, each marked `data-row`, one under
 * the other with its row gap, and scrolls in its nearest scrolling ancestor.
 */
export function useGridWindow<T>(
  items: Readonly<Ref<readonly T[]>>,
  list: Readonly<Ref<HTMLElement | undefined>>,
  probe: Readonly<Ref<HTMLElement | undefined>>,
): GridWindow<T> {
  const columns = ref(1);
  const shown = shallowRef<RowWindow>(noRows);
  const measured = new Map<number, number>();
  let estimate = 0;
  let gap = 0;
  let scroller: HTMLElement | undefined;

  const heights = (): number[] =>
    Array.from({ length: Math.ceil(items.value.length / columns.value) }, (_, row) => measured.get(row) ?? estimate);

  /** Where the view's top is, in pixels from the grid's top. */
  const viewTop = (box: HTMLElement, view: HTMLElement): number =>
    view.getBoundingClientRect().top - box.getBoundingClientRect().top;

  function update(): void {
    const box = list.value;
    if (!box || !scroller) return;
    const top = viewTop(box, scroller);
    const next = rowWindow(heights(), gap, top, top + scroller.clientHeight, scroller.clientHeight / 2);
    const now = shown.value;
    if (next.start !== now.start || next.end !== now.end || next.before !== now.before || next.after !== now.after)
      shown.value = next;
  }

  // Keeps the row at the view's top where it is on screen while `change` alters the heights.
  function keepingView(change: () => void): void {
    const box = list.value;
    if (!box || !scroller) return change();
    const top = viewTop(box, scroller);
    const oldTops = rowTops(heights(), gap);
    const anchor = rowAt(oldTops, top);
    const offset = top - oldTops[anchor]!;
    const oldColumns = columns.value;
    change();
    const row = Math.floor((anchor * oldColumns) / columns.value);
    const newTops = rowTops(heights(), gap);
    if (top > 0 && newTops.length > 1) scroller.scrollTop += newTops[row]! + offset - top;
    update();
  }

  const rowSizes = new ResizeObserver((entries) =>
    keepingView(() => {
      for (const entry of entries) {
        const row = Number((entry.target as HTMLElement).dataset.row);
        // A row taken out of the page reports no height; it is measured again when drawn.
        if (entry.contentRect.height > 0) measured.set(row, entry.contentRect.height);
      }
      const known = [...measured.values()];
      if (known.length > 0) estimate = known.reduce((sum, height) => sum + height, 0) / known.length;
    }),
  );
  const watched = new Set<Element>();
  const layout = new ResizeObserver(() => keepingView(readLayout));

  // The columns and the gap as laid out now; a grid of other columns holds other rows.
  function readLayout(): void {
    const box = list.value;
    const grid = probe.value;
    if (!box || !grid || grid.clientWidth === 0) return;
    const tracks = getComputedStyle(grid).gridTemplateColumns.split(" ");
    gap = parseFloat(getComputedStyle(box).rowGap) || 0;
    if (tracks.length !== columns.value) {
      measured.clear();
      columns.value = tracks.length;
    }
    // A card is its square image over at most its name and a few lines of text.
    if (measured.size === 0) estimate = parseFloat(tracks[0]!) * 1.4;
  }

  onMounted(() => {
    scroller = scrollParent(list.value!);
    scroller.addEventListener("scroll", update, { passive: true });
    layout.observe(scroller);
    layout.observe(probe.value!);
    readLayout();
    update();
  });
  onUnmounted(() => {
    scroller?.removeEventListener("scroll", update);
    layout.disconnect();
    rowSizes.disconnect();
  });

  watch([items, columns], update);

  const rows = computed(() => {
    const { start, end } = shown.value;
    const all = items.value;
    const width = columns.value;
    const drawn: { index: number; items: readonly T[] }[] = [];
    for (let row = start; row < end && row * width < all.length; row++)
      drawn.push({ index: row, items: all.slice(row * width, (row + 1) * width) });
    return drawn;
  });

  // Each drawn row is measured when it comes and whenever its height changes.
  watch(
    rows,
    () => {
      const present = new Set(list.value?.querySelectorAll(":scope > [data-row]") ?? []);
      for (const element of watched)
        if (!present.has(element)) {
          rowSizes.unobserve(element);
          watched.delete(element);
        }
      for (const element of present)
        if (!watched.has(element)) {
          rowSizes.observe(element);
          watched.add(element);
        }
    },
    { flush: "post" },
  );

  const nearby = computed(() => {
    const { start, end } = shown.value;
    const width = columns.value;
    const reach = end - start;
    return items.value.slice(Math.max(0, start - reach) * width, (end + reach) * width);
  });

  const padding = computed(() => ({
    paddingTop: `${shown.value.before}px`,
    paddingBottom: `${shown.value.after}px`,
  }));
  return { rows, nearby, padding };
}
