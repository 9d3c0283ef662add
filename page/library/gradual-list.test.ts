// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defineComponent, h, nextTick, ref, type Ref } from "vue";
import { SCROLLED_SLICE_SIZE, SLICE_SIZE, useGradualSlices, useScrolledSlices } from "./gradual-list";

const numbers = (length: number) => Array.from({ length }, (_, n) => n);

// Each slice as one element holding its items, as the character list shows them.
function mountList(items: Ref<number[]>) {
  return mount(
    defineComponent({
      setup() {
        const slices = useGradualSlices(items);
        return () =>
          h(
            "div",
            slices.value.map((slice, at) =>
              h(
                "section",
                { key: at },
                slice.map((n) => h("p", { key: n }, String(n))),
              ),
            ),
          );
      },
    }),
  );
}

const shown = (wrapper: { findAll(selector: string): { text(): string }[] }) =>
  wrapper.findAll("p").map((item) => Number(item.text()));

async function nextFrame(): Promise<void> {
  vi.advanceTimersToNextFrame();
  await nextTick();
}

describe("a list built a slice at a time", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("shows the first slice at once and one more slice each frame, in order, each in its own element", async () => {
    const total = 2 * SLICE_SIZE + 5;
    const wrapper = mountList(ref(numbers(total)));
    expect(shown(wrapper)).toEqual(numbers(SLICE_SIZE));
    await nextFrame();
    expect(shown(wrapper)).toEqual(numbers(2 * SLICE_SIZE));
    await nextFrame();
    expect(shown(wrapper)).toEqual(numbers(total));
    expect(wrapper.findAll("section").map((slice) => slice.findAll("p").length)).toEqual([SLICE_SIZE, SLICE_SIZE, 5]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("shows a short list whole and follows its changes", async () => {
    const items = ref(numbers(3));
    const wrapper = mountList(items);
    expect(shown(wrapper)).toEqual([0, 1, 2]);
    items.value = [7, 8];
    await nextTick();
    expect(shown(wrapper)).toEqual([7, 8]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("goes on growing when a filtered list gets long again", async () => {
    const items = ref(numbers(10));
    const wrapper = mountList(items);
    items.value = numbers(SLICE_SIZE + 1);
    await nextTick();
    expect(shown(wrapper)).toHaveLength(SLICE_SIZE);
    await nextFrame();
    expect(shown(wrapper)).toEqual(numbers(SLICE_SIZE + 1));
  });

  it("stops asking for frames once unmounted", () => {
    const wrapper = mountList(ref(numbers(SLICE_SIZE * 3)));
    expect(vi.getTimerCount()).toBe(1);
    wrapper.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("a list built as far as it is scrolled", () => {
  it("starts with a screenful of its largest items, not a whole slice of a list built at once", async () => {
    const wrapper = mount(
      defineComponent({
        setup() {
          const end = ref<HTMLElement>();
          const slices = useScrolledSlices(ref(numbers(5000)), end);
          return () =>
            h("div", [...slices.value.flat().map((n) => h("p", { key: n }, String(n))), h("span", { ref: end })]);
        },
      }),
    );
    await nextTick();
    expect(shown(wrapper)).toEqual(numbers(SCROLLED_SLICE_SIZE));
    wrapper.unmount();
  });
});
