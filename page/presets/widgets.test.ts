// @vitest-environment happy-dom
import { mount, type VueWrapper } from "@vue/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { nextTick } from "vue";
import FancySelect, { type SelectOption } from "./fancy-select.vue";
import NumberInput from "./number-input.vue";
import { numberFromText } from "./number-text";

const mounted: VueWrapper[] = [];
afterEach(() => {
  for (const wrapper of mounted.splice(0)) wrapper.unmount();
});

describe("number-input", () => {
  it.each<[string, number | null]>([
    ["", null],
    ["-", null],
    ["0.5", 0.5],
    ["1e3", 1000],
    ["-2.25", -2.25],
    ["12abc", 12],
    ["0", 0],
  ])("reads %j as %j", (text, value) => {
    expect(numberFromText(text)).toBe(value);
  });

  function numberField(modelValue: number | null | undefined) {
    const wrapper = mount(NumberInput, {
      props: {
        modelValue,
        "onUpdate:modelValue": (value: number | null | undefined) => wrapper.setProps({ modelValue: value }),
      },
      attrs: { min: "0", max: "1", step: "0.01", class: "input" },
      attachTo: document.body,
    });
    mounted.push(wrapper);
    return wrapper;
  }

  it("shows the bound value, or nothing, and passes its attributes to the field", async () => {
    const wrapper = numberField(0.7);
    const field = wrapper.get("input");
    expect([
      field.element.value,
      field.attributes("min"),
      field.attributes("max"),
      field.attributes("step"),
      field.classes(),
    ]).toEqual(["0.7", "0", "1", "0.01", ["input"]]);
    await wrapper.setProps({ modelValue: null });
    expect(field.element.value).toBe("");
    await wrapper.setProps({ modelValue: 3 });
    expect(field.element.value).toBe("3");
  });

  it("emits each edit and keeps the typed text while it means the value", async () => {
    const wrapper = numberField(undefined);
    const field = wrapper.get("input");
    await field.setValue("0.50");
    await field.setValue("");
    await field.setValue("2");
    expect(wrapper.emitted("update:modelValue")).toEqual([[0.5], [null], [2]]);
    await field.setValue("2.0");
    await nextTick();
    expect(field.element.value).toBe("2.0");
  });
});

describe("fancy-select", () => {
  const options: SelectOption[] = [
    { label: "Alpha Model", value: "alpha" },
    { label: "beta MOdel", value: "beta" },
    { label: "Gamma", value: "gamma" },
  ];

  function picker(props: Record<string, unknown> = {}) {
    const wrapper = mount(FancySelect, {
      props: { options, "onUpdate:modelValue": (value: string) => wrapper.setProps({ modelValue: value }), ...props },
      attachTo: document.body,
    });
    mounted.push(wrapper);
    return wrapper;
  }

  const rowTexts = (wrapper: VueWrapper) => wrapper.findAll("li").map((row) => row.text());
  const highlightedText = (wrapper: VueWrapper) => wrapper.find("li[data-highlighted=true]").text();

  it("shows the chosen label or the placeholder, with the title as its tooltip", async () => {
    const wrapper = picker({ modelValue: "beta", title: "Select generation model" });
    const button = wrapper.get("button");
    expect([button.text(), button.attributes("title")]).toEqual(["beta MOdel", "Select generation model"]);
    await wrapper.setProps({ modelValue: "stored-but-not-listed" });
    expect(button.text()).toBe("Select an option");
    await wrapper.setProps({ placeholder: "Pick one" });
    expect(button.text()).toBe("Pick one");
  });

  it("opens on focus with the chosen row highlighted and the search focused", async () => {
    const wrapper = picker({ modelValue: "gamma" });
    await wrapper.get("button").trigger("focus");
    await nextTick();
    const search = wrapper.get("input");
    expect([search.attributes("placeholder"), document.activeElement === search.element]).toEqual(["Search", true]);
    expect(rowTexts(wrapper)).toEqual(["Alpha Model", "beta MOdel", "Gamma"]);
    expect(highlightedText(wrapper)).toBe("Gamma");
    expect(wrapper.findAll("li[aria-selected=true]").map((row) => row.text())).toEqual(["Gamma"]);
  });

  it("filters without case, wraps the highlight and chooses with Enter", async () => {
    const wrapper = picker();
    await wrapper.get("button").trigger("click");
    const search = wrapper.get("input");
    await search.setValue("mo");
    expect(rowTexts(wrapper)).toEqual(["Alpha Model", "beta MOdel"]);
    expect(highlightedText(wrapper)).toBe("Alpha Model");
    await search.trigger("keydown", { key: "ArrowDown" });
    await search.trigger("keydown", { key: "ArrowDown" });
    expect(highlightedText(wrapper)).toBe("Alpha Model");
    await search.trigger("keydown", { key: "ArrowUp" });
    expect(highlightedText(wrapper)).toBe("beta MOdel");
    await search.trigger("keydown", { key: "Enter" });
    expect(wrapper.emitted("update:modelValue")).toEqual([["beta"]]);
    expect(wrapper.find("input").exists()).toBe(false);
  });

  it("chooses nothing with Enter when no row matches, and says so", async () => {
    const wrapper = picker();
    await wrapper.get("button").trigger("click");
    await wrapper.get("input").setValue("zzz");
    expect(rowTexts(wrapper)).toEqual(["No results found"]);
    await wrapper.get("input").trigger("keydown", { key: "Enter" });
    expect(wrapper.emitted("update:modelValue")).toBeUndefined();
  });

  it("chooses a row on mouse press and empties the search when it closes", async () => {
    const wrapper = picker();
    await wrapper.get("button").trigger("click");
    await wrapper.get("input").setValue("gam");
    await wrapper.findAll("li")[0]!.trigger("mouseenter");
    await wrapper.findAll("li")[0]!.trigger("mousedown");
    expect(wrapper.emitted("update:modelValue")).toEqual([["gamma"]]);
    await wrapper.get("button").trigger("click");
    expect(wrapper.get("input").element.value).toBe("");
  });

  it.each([
    ["Escape", (wrapper: VueWrapper) => wrapper.get("input").trigger("keydown", { key: "Escape" })],
    ["leaving the search", (wrapper: VueWrapper) => wrapper.get("input").trigger("blur")],
  ])("closes on %s", async (_name, leave) => {
    const wrapper = picker();
    await wrapper.get("button").trigger("click");
    await leave(wrapper);
    expect(wrapper.find("input").exists()).toBe(false);
  });

  it("ends the list with a loading row while loading", async () => {
    const wrapper = picker({ options: [], loading: true });
    await wrapper.get("button").trigger("click");
    expect(rowTexts(wrapper)).toEqual(["Loading"]);
    await wrapper.setProps({ loading: false });
    expect(rowTexts(wrapper)).toEqual(["No results found"]);
  });
});
