// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { describe, expect, it } from "vitest";
import { nextTick } from "vue";
import ConfirmDialog from "./confirm-dialog.vue";
import Editable from "./editable.vue";
import FileSelect from "./file-select.vue";

describe("confirm-dialog", () => {
  function dialog() {
    return mount(ConfirmDialog, { props: { title: "Delete Chat", message: "Are you sure?" }, attachTo: document.body });
  }

  it("shows its title, message and two buttons as text", () => {
    const wrapper = mount(ConfirmDialog, { props: { title: "<b>T</b>", message: "<i>M</i>" } });
    expect(wrapper.find("h3").text()).toBe("<b>T</b>");
    expect(wrapper.find("p").text()).toBe("<i>M</i>");
    expect(wrapper.findAll("button").map((b) => [b.text(), b.attributes("title")])).toEqual([
      ["Cancel", "Cancel"],
      ["Delete", "Confirm deletion"],
      ["close", undefined],
    ]);
  });

  it.each([
    ["confirming the second of two opens", ["show", "show", "Delete"], ["second"]],
    ["cancelling, then confirming a later open", ["show", "Cancel", "show", "Delete"], ["second"]],
    ["cancelling only", ["show", "Cancel"], []],
  ])("runs only the latest action when %s", async (_name, steps, expected) => {
    const wrapper = dialog();
    const ran: string[] = [];
    let opened = 0;
    for (const step of steps) {
      if (step === "show") {
        const name = opened++ === 0 ? "first" : "second";
        (wrapper.vm as unknown as { show(action: () => void): void }).show(() => ran.push(name));
        expect(wrapper.find("dialog").element.open).toBe(true);
      } else {
        await wrapper.get(`button[title="${step === "Delete" ? "Confirm deletion" : "Cancel"}"]`).trigger("click");
        expect(wrapper.find("dialog").element.open).toBe(false);
      }
    }
    expect(ran).toEqual(expected);
    wrapper.unmount();
  });
});

describe("editable", () => {
  it("starts with the value, follows typing, and shows the placeholder when emptied", async () => {
    const wrapper = mount(Editable, {
      props: { modelValue: "first", editable: "plaintext-only", placeholder: "Type here", class: "box" },
      attachTo: document.body,
    });
    const box = wrapper.get(".box");
    expect(box.element.textContent).toBe("first");
    expect(box.attributes("contenteditable")).toBe("plaintext-only");
    expect(wrapper.find("[data-placeholder]").exists()).toBe(false);
    box.element.textContent = "";
    await box.trigger("input");
    expect(wrapper.emitted("update:modelValue")?.at(-1)).toEqual([""]);
    await wrapper.setProps({ modelValue: "" });
    expect(wrapper.get("[data-placeholder]").text()).toBe("Type here");
    wrapper.unmount();
  });

  it("takes a box emptied down to the editor's lone line break as the empty text", async () => {
    const wrapper = mount(Editable, { props: { modelValue: "text", class: "box" }, attachTo: document.body });
    const box = wrapper.get(".box");
    box.element.innerHTML = "<br>";
    await box.trigger("input");
    expect(wrapper.emitted("update:modelValue")?.at(-1)).toEqual([""]);
    box.element.innerHTML = "a<br>";
    await box.trigger("input");
    expect(wrapper.emitted("update:modelValue")?.at(-1)).toEqual(["a"]);
    wrapper.unmount();
  });

  it("replaces the whole text when the value changes from outside", async () => {
    const wrapper = mount(Editable, { props: { modelValue: "old text", class: "box" }, attachTo: document.body });
    await wrapper.setProps({ modelValue: "new" });
    expect(wrapper.get(".box").element.textContent).toBe("new");
    wrapper.unmount();
  });

  it("takes the focus when focus turns true, not when created with it", async () => {
    const wrapper = mount(Editable, { props: { modelValue: "x", focus: true, class: "box" }, attachTo: document.body });
    await nextTick();
    expect(document.activeElement).not.toBe(wrapper.get(".box").element);
    await wrapper.setProps({ focus: false });
    await wrapper.setProps({ focus: true });
    await nextTick();
    expect(document.activeElement).toBe(wrapper.get(".box").element);
    wrapper.unmount();
  });
});

describe("file-select", () => {
  it.each([
    [false, 1],
    [true, 0],
  ])("with disabled %s opens the chooser %i times", async (disabled, opens) => {
    const wrapper = mount(FileSelect, { props: { disabled, accept: "image/png", title: "Import" } });
    let clicks = 0;
    wrapper.get("input").element.addEventListener("click", () => clicks++);
    await wrapper.get("button").trigger("click");
    expect(clicks).toBe(opens);
    expect(wrapper.get("button").text()).toBe("Select File");
    expect(wrapper.get("input").attributes("accept")).toBe("image/png");
  });

  it("takes the first chosen file and reports it", async () => {
    const wrapper = mount(FileSelect);
    const chosen = new File(["x"], "a.txt");
    Object.defineProperty(wrapper.get("input").element, "files", { value: [chosen] });
    await wrapper.get("input").trigger("change");
    expect(wrapper.emitted("changed")).toEqual([[chosen]]);
    expect(wrapper.emitted("update:modelValue")).toEqual([[chosen]]);
  });
});
