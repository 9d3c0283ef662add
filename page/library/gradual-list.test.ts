// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { describe, expect, it } from "vitest";
import { defineComponent, h, nextTick, ref } from "vue";
import { SCROLLED_SLICE_SIZE, useScrolledSlices } from "./gradual-list";

const numbers = (length: number) => Array.from({ length }, (_, n) => n);

const shown = (wrapper: { findAll(selector: string): { text(): string }[] }) =>
  wrapper.findAll("p").map((item) => Number(item.text()));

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
