// The preset editor in Chromium against the harness: a stored hosted preset opened while signed out.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openSession, type Session } from "../browser";
import { load, sql } from "../frame/library";

const toasts = (page: Page) => page.locator("[data-testid=toasts] [role=alert]").allInnerTexts();
const field = (page: Page, name: string) => page.locator(`[data-field=${name}]`);

describe("preset editor", () => {
  let session: Session;
  beforeAll(async () => {
    session = await openSession({ path: "/about", width: 1280, height: 900 });
  });
  afterAll(async () => {
    await session?.close();
  });

  it("opens a stored hosted preset while signed out as chosen, saying why it lists no models", async () => {
    const { page } = session;
    await load(session, "/about");
    await sql(
      page,
      "INSERT INTO generation_presets (id, last_update, name, generation_provider, generation_server, generation_model, reasoning) VALUES ('hosted-one', 1, 'Hosted', 'hub', 'https://elsewhere.example/v1', 'gone-model', 'provider-default')",
    );
    await load(session, "/preset/hosted-one");
    await expect.poll(() => toasts(page)).toContain("Not authenticated. Please log in to access Hub.");
    expect(await field(page, "provider").inputValue()).toBe("hub");
    expect(await field(page, "provider").locator("option:checked").innerText()).toBe("Lumivox Cloud (login required)");
    expect([await field(page, "server").count(), await field(page, "key").count()]).toEqual([0, 0]);
    expect(await page.getByTitle("Select generation model").innerText()).toBe("Select an option");
    expect(await field(page, "reasoning").evaluate((select) => (select as HTMLSelectElement).selectedIndex)).toBe(-1);
  });
});
