// The preset editor in Chromium against the harness and the fake OpenAI-compatible server.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { modelList, startFakeOpenAI, type FakeOpenAI } from "../../../tools/fake-openai/server";
import { serviceEnvironment, startFakeService, type FakeService } from "../../../tools/fake-service/server";
import { openSession, type Session } from "../browser";
import { load, sql } from "../frame/library";

const toasts = (page: Page) => page.locator("[data-testid=toasts] [role=alert]").allInnerTexts();
const field = (page: Page, name: string) => page.locator(`[data-field=${name}]`);

async function bridge<T>(page: Page, command: string, args: unknown): Promise<T> {
  return page.evaluate(
    async ({ command, args }) => {
      const response = await fetch("/__bridge", {
        method: "POST",
        headers: { "Lumivox-Command": encodeURIComponent(command), "Content-Type": "application/json" },
        body: JSON.stringify(args),
      });
      return (await response.json()) as T;
    },
    { command, args },
  );
}

describe("preset editor", () => {
  let session: Session;
  let server: FakeOpenAI;
  beforeAll(async () => {
    server = await startFakeOpenAI();
    session = await openSession({ path: "/about", width: 1280, height: 900, modelServers: true });
  });
  afterAll(async () => {
    await session?.close();
    await server?.stop();
  });

  it("creates a preset from the server's models, tests the connection and keeps the key in the credential store", async () => {
    const { page } = session;
    await load(session, "/about");
    await sql(page, "DELETE FROM generation_presets");
    await page.evaluate(() => localStorage.setItem("settings", JSON.stringify({ theme: "cyber" })));
    server.serveModels(modelList([{ id: "alpha-model" }, { id: "beta-7b", name: "Beta 7B" }]));
    await load(session, "/create-preset");
    await field(page, "name").waitFor();

    expect(await field(page, "provider").inputValue()).toBe("openai-compatible");
    expect(await field(page, "provider").locator("option").allInnerTexts()).toEqual([
      "OpenAI Compatible",
      "Lumivox Cloud (login required)",
    ]);
    expect(await field(page, "provider").locator("option[value=hub]").isDisabled()).toBe(true);
    expect(await field(page, "reasoning").locator("option:checked").innerText()).toBe("Provider Default");
    expect(
      await page
        .locator("input[type=number]")
        .evaluateAll((all) => all.map((input) => (input as HTMLInputElement).value)),
    ).toEqual(Array(8).fill(""));
    expect(await page.getByText("Provider Options (JSON)").isVisible()).toBe(false);
    expect(server.requests).toEqual([]);

    await field(page, "name").fill("Fake server");
    await field(page, "server").fill(`  ${server.url}/ `);
    await field(page, "key").fill("sk-e2e-secret");
    await field(page, "key").blur();
    await expect
      .poll(() => server.requests.map((request) => [request.method, request.path, request.headers.authorization]))
      .toEqual([
        ["GET", "/v1/models", undefined],
        ["GET", "/v1/models", "Bearer sk-e2e-secret"],
      ]);

    await page.getByTitle("Select generation model").click();
    await page.getByPlaceholder("Search").fill("BETA");
    await page.getByPlaceholder("Search").press("Enter");
    expect(await page.getByTitle("Select generation model").innerText()).toBe("Beta 7B");

    await field(page, "maxTokens").fill("300");
    await field(page, "topK").fill("0.5");
    await field(page, "reasoning").selectOption({ label: "Low" });
    await page.getByLabel("Advanced").check();
    await field(page, "provider-options").fill("abc");
    expect(await page.getByText("Provider options must be valid JSON").isVisible()).toBe(true);
    await field(page, "provider-options").fill('{"top_k": 5}');
    expect(await page.getByText("Provider options must be valid JSON").count()).toBe(0);

    server.enqueue(
      { kind: "json", body: { choices: [{ message: { content: "42" } }] } },
      { kind: "status", status: 401, body: JSON.stringify({ error: { message: "Invalid API key" } }) },
    );
    const before = server.requests.length;
    await page.getByTitle("Test connection to the generation server").click();
    await expect.poll(() => toasts(page)).toContain("Connection to server successful");
    expect(server.requests[before]!.body).toBe(
      '{"model":"beta-7b","max_tokens":8,"top_k":5,"reasoning_effort":"low","messages":[{"role":"user","content":"What is the meaning of life?"}]}',
    );
    await page.getByTitle("Test connection to the generation server").click();
    await expect.poll(() => toasts(page)).toContain("Error connecting to server: Invalid API key");

    await page.getByTitle("Save preset").click();
    await page.waitForURL((url) => url.pathname === "/presets");
    expect(await toasts(page)).toContain("Preset saved");
    const rows = await bridge<Record<string, unknown>[]>(page, "plugin:sql|select", {
      db: "sqlite:data.db",
      query: "SELECT * FROM generation_presets",
      values: [],
    });
    expect(rows).toEqual([
      expect.objectContaining({
        name: "Fake server",
        generation_provider: "openai-compatible",
        generation_server: `  ${server.url}/ `,
        generation_model: "beta-7b",
        generation_key: null,
        provider_options: '{"top_k": 5}',
        reasoning: "low",
        max_tokens: 300,
        top_k: 0.5,
        temperature: null,
      }),
    ]);
    const id = rows[0]!.id as string;
    expect(await bridge(page, "secret_get", { name: `preset-api-key:${id}` })).toBe("sk-e2e-secret");
    expect(await page.evaluate(() => JSON.stringify({ ...localStorage }))).not.toContain("sk-e2e-secret");
    expect(await page.evaluate(() => localStorage.getItem("settings"))).toBe('{"theme":"cyber"}');

    await load(session, `/preset/${id}`);
    await field(page, "key").waitFor();
    expect([await field(page, "key").inputValue(), await field(page, "key").getAttribute("type")]).toEqual([
      "sk-e2e-secret",
      "password",
    ]);
    await page.getByTitle("Show API key").click();
    expect(await field(page, "key").getAttribute("type")).toBe("text");
    expect(await page.getByTitle("Hide API key").innerText()).toBe("Hide");
    expect(await page.getByText("Provider Options (JSON)").isVisible()).toBe(true);
    await field(page, "maxTokens").fill("");
    await field(page, "seed").fill("2.5");
    await page.getByTitle("Save preset").click();
    await expect.poll(() => toasts(page)).toContain("Invalid input: expected int, received number");
    expect(new URL(page.url()).pathname).toBe(`/preset/${id}`);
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
