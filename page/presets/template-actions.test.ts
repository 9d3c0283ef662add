// Saving, deleting and duplicating templates against the real SQL service.
import { createPinia, setActivePinia } from "pinia";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { database, openDatabase } from "@/data/database";
import { listTemplatesInInsertionOrder } from "@/data/preset-lists";
import { templatesRepository } from "@/data/repository";
import { useSettingsStore } from "@/toolkit/stores/settings";
import { useHarness } from "@/testing/harness";
import { deleteTemplate, duplicateTemplate, saveTemplate } from "./template-actions";

const record = {
  name: "Story",
  systemPrompt: "{% if unclosed %} is sent as written",
  template: "{{ characters }}\n{{ chat }}",
};

async function names(): Promise<string[]> {
  return (await listTemplatesInInsertionOrder()).map((row) => row.name);
}

describe("template actions", () => {
  useHarness();
  beforeAll(async () => {
    await openDatabase();
  });
  beforeEach(async () => {
    setActivePinia(createPinia());
    await database.execute("DELETE FROM templates");
  });

  it("creates, then updates the same record, without making it active", async () => {
    await saveTemplate(undefined, record);
    const [created] = await listTemplatesInInsertionOrder();
    await saveTemplate(created!.id, { ...record, name: "Story two", template: "{{ lore }}{{ nothing_like_this }}" });
    const rows = await listTemplatesInInsertionOrder();
    expect(rows.map(({ id, name, systemPrompt, template }) => ({ id, name, systemPrompt, template }))).toEqual([
      {
        id: created!.id,
        name: "Story two",
        systemPrompt: record.systemPrompt,
        template: "{{ lore }}{{ nothing_like_this }}",
      },
    ]);
    expect(useSettingsStore().template).toBeUndefined();
  });

  it.each(["{% if characters %}no end", "{{ chat", "{% for x in y %}"])(
    "refuses %j and stores nothing",
    async (template) => {
      const console = vi.spyOn(globalThis.console, "error").mockImplementation(() => undefined);
      const failure = await saveTemplate(undefined, { ...record, template }).catch((error: unknown) => error);
      expect(failure).toBeInstanceOf(Error);
      expect((failure as Error).message).toBe("Template contains an error");
      expect((failure as Error).cause).toBeInstanceOf(Error);
      expect(console).toHaveBeenCalledWith((failure as Error).cause);
      expect(await names()).toEqual([]);
      console.mockRestore();
    },
  );

  it.each([
    ["Name is required", { name: "" }],
    ["System prompt is required", { systemPrompt: "" }],
    ["Template content is required", { template: "" }],
  ])("leaves %j to the record's validation", async (text, change) => {
    await expect(saveTemplate(undefined, { ...record, ...change })).rejects.toThrow(text);
    expect(await names()).toEqual([]);
  });

  it("lists a duplicate after the others and keeps the active template", async () => {
    const first = await templatesRepository.create({ ...record, name: "Zed" });
    await templatesRepository.create({ ...record, name: "Amy" });
    useSettingsStore().template = first;
    const copy = await duplicateTemplate(first);
    expect(await names()).toEqual(["Zed", "Amy", "Zed (copy)"]);
    const { systemPrompt, template } = await templatesRepository.get(copy);
    expect({ systemPrompt, template }).toEqual({ systemPrompt: record.systemPrompt, template: record.template });
    expect(useSettingsStore().template).toBe(first);
    await expect(duplicateTemplate("no-such-template")).rejects.toThrow("Template not found");
  });

  it("makes the first inserted template active when the active one is deleted", async () => {
    const ids: string[] = [];
    for (const [index, name] of ["C", "A", "B"].entries()) {
      ids.push(await templatesRepository.create({ ...record, id: `template-${3 - index}-id`, name }));
    }
    const settings = useSettingsStore();
    settings.template = ids[2];
    await deleteTemplate(ids[1]!);
    expect(settings.template).toBe(ids[2]);
    await deleteTemplate(ids[2]!);
    expect(settings.template).toBe(ids[0]);
    await deleteTemplate(ids[0]!);
    expect(settings.template).toBeUndefined();
  });
});
