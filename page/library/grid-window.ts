// A long grid draws only the rows near the view: every card in the page makes each frame that adds
// or moves one dearer, so a thousand drawn cards cost seconds to open and long frames to scroll.
// The grid is a column of rows; the rows not drawn are spaces between the drawn ones, at their
// measured heights or, for rows never drawn, the mean of those measured. When a measurement
// moves the row at the top of the view, the view follows it, so what is on screen stays put.
import { computed, onMounted, onUnmounted, ref, shallowRef, watch, type ComputedRef, type Ref } from "vue";

/** Rows `start` up to `end` are drawn. */
export interface RowRange {
  start: number;
  end: number;
}

/**
 * The rows of these heights (pixels, `gap` between rows) to draw for the view from `top` to
 * `bottom` (pixels from the grid's top): those within `margin` of it.
 */
export function rowWindow(
  heights: readonly number[],
  gap: number,
  top: number,
  bottom: number,
  margin: number,
): RowRange {
  const count = heights.length;
  if (count === 0) return { start: 0, end: 0 };
  let start = 0;
  let before = 0;
  while (start < count - 1 && before + heights[start]! <= top - margin) before += heights[start++]! + gap;
  let end = start;
  let reached = before;
  while (end < count && (end === start || reached < bottom + margin)) reached += heights[end++]! + gap;
  return { start, end };
}

/** A drawn row, or a space standing for the rows between drawn ones. */
export type GridPart = { row: number } | { space: number; from: number };

/**
 * The drawn rows of `view` and, when a card holds the focus, its row `focused` and one more on
 * each side, so that the focus is never taken out of the page and Tab always finds the next card
 * drawn; the rows between and around them are spaces of their heights (a space's own gap follows
 * it in the column).
 */
export function gridParts(
  heights: readonly number[],
  gap: number,
  view: RowRange,
  focused: number | undefined,
): GridPart[] {
  const count = heights.length;
  const ranges = [view];
  if (focused !== undefined && focused < count)
    ranges.push({ start: Math.max(0, focused - 1), end: Math.min(count, focused + 2) });
  ranges.sort((a, b) => a.start - b.start);
  const parts: GridPart[] = [];
  let next = 0;
  const space = (end: number) => {
    if (end <= next) return;
    let height = -gap;
    for (let row = next; row < end; row++) height += heights[row]! + gap;
    parts.push({ space: height, from: next });
  };
  for (const { start, end } of ranges) {
    space(start);
    for (let row = Math.max(start, next); row < end; row++) parts.push({ row });
    next = Math.max(next, end);
  }
  space(count);
  return parts;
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

/**
 * How many items a grid of these classes, filling `view` from its top, can show before it is drawn,
 * each at least as tall as its column is wide; undefined when `view` is not laid out. Measured
 * with an empty grid of the same classes put in `view` for the time of the reading.
 */
export function itemsInView(view: HTMLElement, gridClass: string): number | undefined {
  const probe = document.createElement("div");
  probe.className = gridClass;
  probe.style.visibility = "hidden";
  view.append(probe);
  try {
    const tracks = getComputedStyle(probe).gridTemplateColumns.split(" ").map(parseFloat);
    const width = Math.min(...tracks);
    if (!(width > 0)) return undefined;
    // The rows seen whole or in part, the last one cut by the view's bottom.
    return tracks.length * (Math.ceil(view.clientHeight / width) + 1);
  } finally {
    probe.remove();
  }
}

/** A drawn row with its index among all rows, or a space standing for rows not drawn. */
export type GridWindowPart<T> = { key: string; row: number; items: readonly T[] } | { key: string; height: string };

export interface GridWindow<T> {
  /** What the grid's column holds, top to bottom. */
  parts: ComputedRef<GridWindowPart<T>[]>;
  /** The items of the drawn rows and of as many rows again on each side, those drawn next. */
  nearby: ComputedRef<readonly T[]>;
}

/**
 * Draws `items` as rows of a grid whose columns are those of `probe`, an empty element with the
 * grid's own classes inside `list`. `list` holds the parts, the drawn rows marked `data-row`, one
 * under the other with its row gap, and scrolls in its nearest scrolling ancestor.
 */
export function useGridWindow<T>(
  items: Readonly<Ref<readonly T[]>>,
  list: Readonly<Ref<HTMLElement | undefined>>,
  probe: Readonly<Ref<HTMLElement | undefined>>,
): GridWindow<T> {
  const columns = ref(1);
  const shown = shallowRef<RowRange>({ start: 0, end: 0 });
  // The row of the card that holds the focus: it stays drawn, with its neighbours, wherever the view is.
  const focused = ref<number>();
  // Bumped when a measurement changes the heights of rows not drawn, which only the spaces show.
  const remeasured = ref(0);
  const measured = new Map<number, number>();
  let estimate = 0;
  let gap = 0;
  let scroller: HTMLElement | undefined;
  // What the scroller asked of the compositor before the grid came: it gets it back when the grid goes.
  let scrollerWillChange = "";
  // Rows this many views above and below the view are drawn too. The first screen draws only the
  // rows in view; those around it follow a frame after it has been shown, once the images loaded
  // ahead of it are in.
  let margin = 0;

  const heights = (): number[] =>
    Array.from({ length: Math.ceil(items.value.length / columns.value) }, (_, row) => measured.get(row) ?? estimate);

  /** Where the view's top is, in pixels from the grid's top. */
  const viewTop = (box: HTMLElement, view: HTMLElement): number =>
    view.getBoundingClientRect().top - box.getBoundingClientRect().top;

  function focusedRow(): number | undefined {
    const row = document.activeElement?.closest<HTMLElement>("[data-row]");
    return row && list.value?.contains(row) ? Number(row.dataset.row) : undefined;
  }

  function update(): void {
    const box = list.value;
    if (!box || !scroller) return;
    const top = viewTop(box, scroller);
    const next = rowWindow(heights(), gap, top, top + scroller.clientHeight, scroller.clientHeight * margin);
    if (next.start !== shown.value.start || next.end !== shown.value.end) shown.value = next;
    // A focused card taken out by a change of the list leaves no focus to keep.
    if (focused.value !== undefined && focusedRow() === undefined) focused.value = undefined;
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
    remeasured.value++;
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

  // Pinned as the focus comes, before the next key is read: a frame may be late, a key never waits.
  const focusIn = () => (focused.value = focusedRow());
  // Let go once the focus has gone elsewhere; a window that loses the focus keeps its card focused.
  const focusOut = () => setTimeout(() => (focused.value = focusedRow()));

  onMounted(() => {
    const box = list.value!;
    scroller = scrollParent(box);
    // A layer of its own: a software-painted web view then repaints less of the window at each step
    // of a scroll. Only while the grid shows, as it makes the scroller hold fixed-position elements.
    scrollerWillChange = scroller.style.willChange;
    scroller.style.willChange = "transform";
    scroller.addEventListener("scroll", update, { passive: true });
    box.addEventListener("focusin", focusIn);
    box.addEventListener("focusout", focusOut);
    layout.observe(scroller);
    layout.observe(probe.value!);
    readLayout();
    update();
    requestAnimationFrame(() =>
      requestAnimationFrame(() =>
        setTimeout(() => {
          margin = 0.5;
          update();
        }),
      ),
    );
  });
  onUnmounted(() => {
    scroller?.removeEventListener("scroll", update);
    if (scroller) scroller.style.willChange = scrollerWillChange;
    layout.disconnect();
    rowSizes.disconnect();
  });

  watch([items, columns], update);

  const parts = computed(() => {
    void remeasured.value;
    const all = items.value;
    const width = columns.value;
    return gridParts(heights(), gap, shown.value, focused.value).map((part): GridWindowPart<T> =>
      "row" in part
        ? { key: `row ${part.row}`, row: part.row, items: all.slice(part.row * width, (part.row + 1) * width) }
        : { key: `space ${part.from}`, height: `${part.space}px` },
    );
  });

  // Each drawn row is measured when it comes and whenever its height changes.
  watch(
    parts,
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
    const rows = (from: number, to: number) => items.value.slice(Math.max(0, from) * width, Math.max(0, to) * width);
    const near = rows(start - reach, end + reach);
    const row = focused.value;
    return row === undefined ? near : [...new Set([...near, ...rows(row - 1, row + 2)])];
  });

  return { parts, nearby };
}
