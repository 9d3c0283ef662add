// The preset list in Chromium against the harness: order, the active preset, and what duplicating
// and deleting do to it. The real program under the desktop kit runs without a user's locale, and
// there the names sort uppercase first.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openSession, type Session } from "../browser";
import { load as loadPath, sql } from "../frame/library";

/** Opens a list screen and waits until it is shown (its top-bar button is there). */
async function load(session: Session, path: string): Promise<void> {
  await loadPath(session, path);
  if (path !== "/about") await session.page.locator("#button-slot button").waitFor();
}

async function stored(page: Page, group: string): Promise<Record<string, unknown>> {
  return page.evaluate((group) => JSON.parse(localStorage.getItem(group) ?? "{}") as Record<string, unknown>, group);
}

async function cards(page: Page) {
  return page.locator("[data-record-card]").evaluateAll((all) =>
    all.map((card) => ({
      title: card.querySelector(".card-title")?.textContent ?? "",
      badges: [...card.querySelectorAll(".badge")].map((badge) => badge.textContent?.trim()),
    })),
  );
}

function card(page: Page, title: string) {
  return page.locator("[data-record-card]", {
    has: page.locator(".card-title", { hasText: new RegExp(`^${title}$`) }),
  });
}

async function fromMenu(page: Page, title: string, entry: "Duplicate" | "Delete"): Promise<void> {
  await card(page, title).getByTitle("More options").click();
  await card(page, title).getByRole("button", { name: entry }).click();
}

const toasts = (page: Page) => page.locator("[data-testid=toasts] [role=alert]").allInnerTexts();

describe("the preset list", () => {
  let session: Session;
  beforeAll(async () => {
    session = await openSession({ path: "/about", width: 1280, height: 800 });
  });
  afterAll(async () => {
    await session?.close();
  });

  it("lists presets by name, chooses one by a click and moves the choice to the first inserted on delete", async () => {
    const { page } = session;
    await load(session, "/about");
    await sql(page, "DELETE FROM generation_presets");
    const rows = [
      ["zz-first", "Zulu", "openai-compatible", "model-z"],
      ["aa-second", "mike", "hub", "hosted-model"],
      ["mm-third", "Alpha", "local", "model-a"],
    ];
    for (const [id, name, provider, model] of rows) {
      await sql(
        page,
        "INSERT INTO generation_presets (id, last_update, name, generation_provider, generation_server, generation_model) VALUES (?, 1, ?, ?, 'http://127.0.0.1:9', ?)",
        [id!, name!, provider!, model!],
      );
    }
    await page.evaluate(() =>
      localStorage.setItem("settings", JSON.stringify({ theme: "cyber", preset: "gone-away" })),
    );
    await load(session, "/presets");
    expect(await cards(page)).toEqual([
      { title: "Alpha", badges: ["No provider", "model-a"] },
      { title: "mike", badges: ["Lumivox Hub", "hosted-model"] },
      { title: "Zulu", badges: ["OpenAI Compatible", "model-z"] },
    ]);
    expect(await page.getByText("Warning: No active preset.").count()).toBe(0);

    await card(page, "Zulu").getByTitle("More options").click();
    await fromMenu(page, "Alpha", "Duplicate");
    await expect.poll(() => toasts(page)).toContain("Preset duplicated");
    expect((await cards(page)).map((each) => each.title)).toEqual(["Alpha", "Alpha (copy)", "mike", "Zulu"]);
    expect((await stored(page, "settings")).preset).toBe("gone-away");

    await card(page, "Zulu").click();
    expect((await cards(page)).find((each) => each.title === "Zulu")?.badges).toEqual([
      "Active",
      "OpenAI Compatible",
      "model-z",
    ]);
    expect((await stored(page, "settings")).preset).toBe("zz-first");

    await page.evaluate(() => localStorage.setItem("summarization", JSON.stringify({ generationPreset: "zz-first" })));
    await load(session, "/presets");
    await fromMenu(page, "Zulu", "Delete");
    const dialog = page.locator("dialog[open]");
    expect(await dialog.locator("h3").innerText()).toBe("Delete Preset");
    expect(await dialog.locator("p").innerText()).toBe(
      "Are you sure you want to delete this preset? This action cannot be undone.",
    );
    await dialog.getByRole("button", { name: "Delete" }).click();
    await expect.poll(() => toasts(page)).toContain("Preset deleted");
    await expect
      .poll(async () => (await cards(page)).map((each) => each.title))
      .toEqual(["Alpha", "Alpha (copy)", "mike"]);
    expect((await stored(page, "settings")).preset).toBe("aa-second");
    expect(await stored(page, "summarization")).not.toHaveProperty("generationPreset");
    expect((await cards(page)).find((each) => each.title === "mike")?.badges[0]).toBe("Active");

    await sql(page, "DELETE FROM generation_presets");
    await load(session, "/presets");
    await page.getByTitle("Create a new preset").click();
    await page.waitForURL((url) => url.pathname === "/create-preset");
    await load(session, "/presets");
    expect(await page.locator("[data-record-card]").count()).toBe(0);
    expect(await page.getByText("Warning: No active preset.").count()).toBe(0);
    await page.evaluate(() => localStorage.setItem("settings", JSON.stringify({ theme: "cyber" })));
    await load(session, "/presets");
    expect(await page.getByRole("alert").innerText()).toBe(
      "Warning: No active preset. Please select a preset to use for generation.",
    );
    expect(session.pageErrors).toEqual([]);
  });
});
