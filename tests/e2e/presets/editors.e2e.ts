// The template editor and the summarization settings in Chromium against the harness.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openSession, type Session } from "../browser";
import { load, sql } from "../frame/library";

const toasts = (page: Page) => page.locator("[data-testid=toasts] [role=alert]").allInnerTexts();

async function typeInto(page: Page, field: string, text: string): Promise<void> {
  const box = page.locator(`[data-field=${field}]`);
  await box.fill(text);
}

async function summarizationGroup(page: Page): Promise<Record<string, unknown>> {
  return page.evaluate(() => JSON.parse(localStorage.getItem("summarization") ?? "{}") as Record<string, unknown>);
}

describe("template editor and summarization settings", () => {
  let session: Session;
  beforeAll(async () => {
    session = await openSession({ path: "/about", width: 1280, height: 800 });
  });
  afterAll(async () => {
    await session?.close();
  });

  it("checks the Liquid on save, previews with the sample and stores a sound template", async () => {
    const { page } = session;
    await load(session, "/about");
    await sql(page, "DELETE FROM templates");
    await load(session, "/create-template");
    await page.getByTitle("Preview the rendered template").click();
    await expect.poll(() => toasts(page)).toContain("Please enter a template first");
    expect(await page.locator("dialog[open]").count()).toBe(0);

    await typeInto(page, "name", "Mine");
    await typeInto(page, "system-prompt", "{% if never closed");
    await typeInto(page, "template", "{% if characters %}{{ characters }}");
    await page.getByTitle("Save template").click();
    await expect.poll(() => toasts(page)).toContain("Template contains an error");
    expect(new URL(page.url()).pathname).toBe("/create-template");

    await typeInto(page, "template", "{{ characters }}\n[{{ unknown_thing }}]");
    await page.getByTitle("Preview the rendered template").click();
    const preview = page.getByTestId("template-preview");
    await expect.poll(() => preview.evaluate((dialog) => (dialog as HTMLDialogElement).open)).toBe(true);
    expect(await preview.locator("[data-preview-text]").textContent()).toBe(
      "Alice: A character named Alice.\nBob: A character named Bob.\n[]",
    );
    await page.getByTitle("Close preview").click();
    await expect.poll(() => preview.evaluate((dialog) => (dialog as HTMLDialogElement).open)).toBe(false);

    await page.getByTitle("Save template").click();
    await page.waitForURL((url) => url.pathname === "/templates");
    expect(await toasts(page)).toContain("Template saved");
    const rows = await page.evaluate(async () => {
      const response = await fetch("/__bridge", {
        method: "POST",
        headers: { "Lumivox-Command": encodeURIComponent("plugin:sql|select"), "Content-Type": "application/json" },
        body: JSON.stringify({
          db: "sqlite:data.db",
          query: "SELECT name, system_prompt, template FROM templates",
          values: [],
        }),
      });
      return (await response.json()) as unknown;
    });
    expect(rows).toEqual([
      { name: "Mine", system_prompt: "{% if never closed", template: "{{ characters }}\n[{{ unknown_thing }}]" },
    ]);
    // The syntax check writes the engine's error to the console, and nothing else fails.
    expect(session.pageErrors).toEqual([expect.stringContaining("not closed")]);
  });

  it("writes every change of the summarization settings at once", async () => {
    const { page } = session;
    await load(session, "/about");
    await sql(page, "DELETE FROM generation_presets");
    for (const [id, name, model] of [
      ["p-one", "Zeta", "z-model"],
      ["p-two", "Beta", "b-model"],
    ]) {
      await sql(
        page,
        "INSERT INTO generation_presets (id, last_update, name, generation_provider, generation_server, generation_model) VALUES (?, 1, ?, 'openai-compatible', 'http://127.0.0.1:9', ?)",
        [id!, name!, model!],
      );
    }
    await page.evaluate(() => localStorage.setItem("summarization", JSON.stringify({ generationPreset: "vanished" })));
    await load(session, "/summarization");
    const choice = page.locator("[data-field=generation-preset]");
    await choice.waitFor();
    expect(await choice.locator("option").allInnerTexts()).toEqual([
      "Use the chat's generation preset",
      "Beta \u2014 b-model",
      "Zeta \u2014 z-model",
    ]);
    expect(await choice.evaluate((select) => (select as HTMLSelectElement).selectedIndex)).toBe(-1);

    await page.locator("[data-field=enabled]").check();
    await choice.selectOption("p-one");
    await page.getByLabel("Summarization system prompt").fill("Be short.");
    await page.locator("[data-field=contextMessages]").fill("1.5");
    await page.locator("[data-field=recentMessagesToKeep]").fill("");
    await expect
      .poll(() => summarizationGroup(page))
      .toEqual({
        enabled: true,
        generationPreset: "p-one",
        systemPrompt: "Be short.",
        contextMessages: 1.5,
        recentMessagesToKeep: "",
      });
    await page.locator("[data-field=recentMessagesToKeep]").fill("3");
    await choice.selectOption({ label: "Use the chat's generation preset" });
    await expect
      .poll(() => summarizationGroup(page))
      .toEqual({
        enabled: true,
        systemPrompt: "Be short.",
        contextMessages: 1.5,
        recentMessagesToKeep: 3,
      });
    await load(session, "/summarization");
    await choice.waitFor();
    expect(await page.locator("[data-field=recentMessagesToKeep]").inputValue()).toBe("3");
    expect(await page.locator("[data-field=enabled]").isChecked()).toBe(true);
  });
});
