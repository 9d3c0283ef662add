// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { describe, expect, it } from "vitest";
import { defineComponent, h, nextTick, Suspense } from "vue";
import type { ListedCharacter } from "@/data/lists";
import type { LoreBook } from "@/data/records";
import LoreEntryCard from "./lore-entry-card.vue";
import SelectCharacters from "./select-characters.vue";

const book: LoreBook = {
  id: "book",
  lastUpdate: 0,
  name: "World",
  entries: [
    { id: "e1", name: "Cities", content: "x" },
    { id: "e2", name: "Rivers", content: "y" },
    { id: "e3", name: "Seas", content: "z" },
  ],
};

describe("lore-entry-card", () => {
  it.each([
    [[], "3/3"],
    [["e2"], "2/3"],
    [["e2", "deleted-entry"], "2/3"],
  ])("with %j switched off shows %s", (disabled, badge) => {
    const card = mount(LoreEntryCard, { props: { loreItem: book, disabledEntries: disabled } });
    expect(card.get("[data-entry-badge]").text()).toBe(badge);
  });

  it("switching an entry off stores its id, switching it on removes it", async () => {
    const card = mount(LoreEntryCard, { props: { loreItem: book, disabledEntries: [] } });
    await card.get(".cursor-pointer").trigger("click");
    const rivers = card.get('input[aria-label="Rivers"]');
    await rivers.setValue(false);
    const [[afterOff]] = card.emitted("update:disabledEntries") as [[string[]]];
    expect(afterOff).toEqual(["e2"]);
    await card.setProps({ disabledEntries: afterOff });
    expect(card.get("[data-entry-badge]").text()).toBe("2/3");
    await rivers.setValue(true);
    expect((card.emitted("update:disabledEntries") as string[][][]).at(-1)![0]).toEqual([]);
  });

  it("raises remove without opening", async () => {
    const card = mount(LoreEntryCard, { props: { loreItem: book } });
    await card.get('button[title="Remove lore book"]').trigger("click");
    expect(card.emitted("remove")).toHaveLength(1);
    expect(card.find("ul").exists()).toBe(false);
  });
});

describe("select-characters", () => {
  const options = ["Ada", "Bea", "Cy"].map((name): ListedCharacter => ({
    id: name,
    lastUpdate: 0,
    name,
    definition: "d",
    greetings: [],
    tagline: "",
    creatorNotes: null,
  }));

  async function picker() {
    let selected: ListedCharacter[] = [];
    const Host = defineComponent(
      () => () =>
        h(Suspense, null, {
          default: () =>
            h(SelectCharacters, {
              options,
              placeholder: "Search Characters",
              modelValue: selected,
              "onUpdate:modelValue": (value: ListedCharacter[]) => (selected = value),
            }),
        }),
    );
    // Thumbnails come from the page's image cache, which these tests do not open.
    const wrapper = mount(Host, { attachTo: document.body, global: { stubs: { avatar: true } } });
    const box = wrapper.get("input");
    await box.trigger("focus");
    return { wrapper, box, picked: () => selected.map((character) => character.name) };
  }

  const highlighted = (wrapper: Awaited<ReturnType<typeof picker>>["wrapper"]) =>
    wrapper.find('[aria-selected="true"]').exists() ? wrapper.get('[aria-selected="true"]').text() : undefined;

  it("highlights nothing at first, wraps with the arrows and picks the first match after typing", async () => {
    const { wrapper, box, picked } = await picker();
    expect(highlighted(wrapper)).toBeUndefined();
    await box.trigger("keydown", { key: "Enter" });
    expect(picked()).toEqual([]);
    await box.trigger("keydown", { key: "ArrowUp" });
    expect(highlighted(wrapper)).toBe("Cy");
    await box.trigger("keydown", { key: "ArrowDown" });
    expect(highlighted(wrapper)).toBe("Ada");
    await box.setValue("b");
    await nextTick();
    expect(highlighted(wrapper)).toBe("Bea");
    await box.trigger("keydown", { key: "Enter" });
    await nextTick();
    expect(picked()).toEqual(["Bea"]);
    expect((box.element as HTMLInputElement).value).toBe("");
  });

  it("reads No results found when nothing matches", async () => {
    const { wrapper, box } = await picker();
    await box.setValue("zzz");
    expect(wrapper.text()).toContain("No results found");
  });
});
