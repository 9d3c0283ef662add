// @vitest-environment happy-dom
import { createPinia, setActivePinia } from "pinia";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { nextTick } from "vue";
import { useMenuStore } from "./menu";
import { useSettingsStore } from "./settings";
import { defaultSummaryPrompt, useSummarizationStore } from "./summarization";
import { useToastStore } from "./toast";

type SettingsStore = ReturnType<typeof useSettingsStore>;

beforeEach(() => {
  localStorage.clear();
  setActivePinia(createPinia());
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("settings groups", () => {
  it("starts from the defaults and writes nothing before the first change", async () => {
    const settings = useSettingsStore();
    const summarization = useSummarizationStore();
    await nextTick();
    expect([settings.theme, settings.preset, settings.template]).toEqual(["cyber", undefined, undefined]);
    expect([
      summarization.enabled,
      summarization.generationPreset,
      summarization.systemPrompt,
      summarization.contextMessages,
      summarization.recentMessagesToKeep,
    ]).toEqual([false, undefined, defaultSummaryPrompt, 2, 8]);
    expect(localStorage.length).toBe(0);
  });

  it.each([
    ["only a theme", '{"theme":"dark"}', { theme: "dark", preset: undefined, template: undefined }],
    ["broken JSON", '{"theme":', { theme: "cyber", preset: undefined, template: undefined }],
    ["a wrongly typed field", '{"theme":7,"preset":"p1"}', { theme: 7, preset: "p1", template: undefined }],
  ])("reads a stored value holding %s without writing", async (_name, stored, expected) => {
    localStorage.setItem("settings", stored);
    const settings = useSettingsStore();
    await nextTick();
    expect({ theme: settings.theme, preset: settings.preset, template: settings.template }).toEqual(expected);
    expect(localStorage.getItem("settings")).toBe(stored);
  });

  it.each<[string, string | null, (s: SettingsStore) => void, string]>([
    ["empty storage", null, (s: SettingsStore) => void (s.preset = "p1"), '{"theme":"cyber","preset":"p1"}'],
    [
      "broken JSON replaced",
      "nope",
      (s: SettingsStore) => void (s.template = "t1"),
      '{"theme":"cyber","template":"t1"}',
    ],
    [
      "an unknown field kept",
      '{"extra":{"a":1},"theme":"dark"}',
      (s: SettingsStore) => void (s.template = "t1"),
      '{"theme":"dark","template":"t1","extra":{"a":1}}',
    ],
    [
      "a deleted active preset",
      '{"theme":"cyber","preset":"p1","template":"t1"}',
      (s: SettingsStore) => void (s.preset = undefined),
      '{"theme":"cyber","template":"t1"}',
    ],
  ])("writes the whole group after a change (%s)", async (_name, stored, change, expected) => {
    if (stored !== null) localStorage.setItem("settings", stored);
    const settings = useSettingsStore();
    change(settings);
    await nextTick();
    expect(localStorage.getItem("settings")).toBe(expected);
  });

  it("writes several changes made in one step once", async () => {
    const summarization = useSummarizationStore();
    const setItem = vi.spyOn(localStorage, "setItem");
    summarization.enabled = true;
    summarization.contextMessages = 4;
    summarization.generationPreset = "p2";
    await nextTick();
    expect(setItem).toHaveBeenCalledTimes(1);
    expect(JSON.parse(localStorage.getItem("summarization")!)).toEqual({
      enabled: true,
      generationPreset: "p2",
      systemPrompt: defaultSummaryPrompt,
      contextMessages: 4,
      recentMessagesToKeep: 8,
    });
    expect(Object.keys(JSON.parse(localStorage.getItem("summarization")!))).toEqual([
      "enabled",
      "generationPreset",
      "systemPrompt",
      "contextMessages",
      "recentMessagesToKeep",
    ]);
  });

  it("keeps the page's values when storage refuses the write", async () => {
    const setItem = vi.spyOn(localStorage, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    const settings = useSettingsStore();
    settings.theme = "forest";
    await nextTick();
    expect(setItem).toHaveBeenCalledTimes(1);
    expect(settings.theme).toBe("forest");
  });

  it("is shared by every user of the page", () => {
    useSettingsStore().preset = "p9";
    expect(useSettingsStore().preset).toBe("p9");
  });
});

describe("notifications", () => {
  it.each([
    ["info", "alert-info"],
    ["success", "alert-success"],
    ["warn", "alert-warning"],
    ["error", "alert-error"],
  ] as const)("%s adds an entry of type %s", (method, type) => {
    const toast = useToastStore();
    toast[method]("Saved\nagain");
    expect([...toast.toasts.values()]).toEqual([{ message: "Saved\nagain", type }]);
  });

  it("shows five notifications in order and removes each 3000 ms after its start", () => {
    vi.useFakeTimers();
    const toast = useToastStore();
    for (const n of [1, 2, 3, 4, 5]) toast.info(`n${n}`);
    toast.error("n1");
    expect([...toast.toasts.values()].map((entry) => entry.message)).toEqual(["n1", "n2", "n3", "n4", "n5", "n1"]);
    vi.advanceTimersByTime(2999);
    expect(toast.toasts.size).toBe(6);
    vi.advanceTimersByTime(1);
    expect(toast.toasts.size).toBe(0);
  });
});

describe("menu", () => {
  it("opens, closes and toggles the drawer", () => {
    const menu = useMenuStore();
    const seen: boolean[] = [menu.visible];
    menu.open();
    seen.push(menu.visible);
    menu.toggle();
    seen.push(menu.visible);
    menu.toggle();
    seen.push(menu.visible);
    menu.close();
    seen.push(menu.visible);
    expect(seen).toEqual([false, true, false, true, false]);
  });
});
