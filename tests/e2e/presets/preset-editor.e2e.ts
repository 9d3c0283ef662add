// The preset editor in Chromium against the harness: a hosted preset with and without a Hub account.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { serviceEnvironment, startFakeService, type FakeService } from "../../../tools/fake-service/server";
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

describe("preset editor with a signed-in Hub account", () => {
  let service: FakeService;
  let session: Session;
  beforeAll(async () => {
    service = await startFakeService();
    service.addUser({ username: "ada", password: "right", name: "Ada L.", tier: "basic", emailVerified: true });
    session = await openSession({
      path: "/hub/login",
      modelServers: true,
      env: serviceEnvironment(service),
      width: 1280,
      height: 900,
    });
  });
  afterAll(async () => {
    await session?.close();
    await service?.stop();
  });

  it("switches to the hosted provider with its models and back, clearing the key", async () => {
    const { page } = session;
    await page.getByPlaceholder("Username").fill("ada");
    await page.getByPlaceholder("Password").fill("right");
    await page.getByPlaceholder("Password").press("Enter");
    await page.waitForURL((url) => url.pathname === "/hub");
    await load(session, "/create-preset");
    await field(page, "key").fill("sk-own-server");
    const provider = field(page, "provider");
    await expect.poll(() => provider.locator("option[value=hub]").innerText()).toBe("Lumivox Cloud");
    await provider.selectOption("hub");
    await expect.poll(() => field(page, "key").count()).toBe(0);
    expect(await field(page, "server").count()).toBe(0);
    await page.getByTitle("Select generation model").click();
    await expect.poll(() => page.locator("[role=listbox] [role=option]").allInnerTexts()).toEqual(["hub-roleplay"]);
    await page.locator("[role=listbox] [role=option]").first().dispatchEvent("mousedown");
    expect(await page.getByTitle("Select generation model").innerText()).toBe("hub-roleplay");
    await page.getByTitle("Test connection to the generation server").click();
    await expect.poll(() => toasts(page)).toContain("Connection to server successful");

    await provider.selectOption("openai-compatible");
    expect([await field(page, "server").inputValue(), await field(page, "key").inputValue()]).toEqual(["", ""]);
  });
});
