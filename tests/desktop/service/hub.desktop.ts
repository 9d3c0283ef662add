// Signing in to the maker's service, the account screen, log-out and feedback in the real
// program, against the fake service on 127.0.0.1.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  byCss,
  byRole,
  byText,
  click,
  currentPath,
  open,
  removeFolders,
  runSql,
  screenshot,
  shownText,
  startProgram,
  type,
  waitForValue,
  waitUntil,
  Key,
  type Program,
} from "../kit";

describe("Hub and feedback in the real program", () => {
  let program: Program;
  beforeAll(async () => {
    program = await startProgram({ service: true });
    program.service!.addUser({ username: "ada", password: "s3cret", name: "Ada L.", tier: "basic" });
  });
  afterAll(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
  });

  it("opens a stored hosted preset while signed out as chosen, saying why it lists no models", async () => {
    const { driver } = program;
    await runSql(driver, [
      [
        "INSERT INTO generation_presets (id, last_update, name, generation_provider, generation_server, generation_model, reasoning) VALUES ('hosted-one', 1, 'Hosted', 'hub', 'https://elsewhere.example/v1', 'gone-model', 'provider-default')",
      ],
    ]);
    await open(driver, "/preset/hosted-one");
    await shownText(driver, "[data-testid=toasts] [role=alert]", "Not authenticated. Please log in to access Hub.");
    const shown = await driver.executeScript<unknown[]>(
      `const field = (name) => document.querySelector("[data-field=" + name + "]");
      return [
        field("provider").value,
        field("provider").selectedOptions[0].textContent.trim(),
        field("server") === null,
        field("key") === null,
        document.querySelector("[title='Select generation model']").innerText.trim(),
        field("reasoning").selectedIndex,
      ];`,
    );
    expect(shown).toEqual(["hub", "Lumivox Cloud (login required)", true, true, "Select an option", -1]);
  });

  it("signs in from the Hub screen, a wrong password keeping the login screen, and shows the account and its usage", async () => {
    const { driver } = program;
    const service = program.service!;
    service.usagePercent = 71.5;
    await open(driver, "/hub");
    await byText(driver, "Connect a Hub account");
    await click(driver, "button", "Login", { exact: true });
    await waitUntil(async () => (await currentPath(driver)) === "/hub/login");
    await type(await byRole(driver, "textbox", "Username"), "ada");
    await type(await byCss(driver, "input[name=password]"), `wrong${Key.ENTER}`);
    await byText(driver, "Error logging in: Invalid username or password");
    expect(await currentPath(driver)).toBe("/hub/login");
    expect(await (await byRole(driver, "textbox", "Username")).getAttribute("value")).toBe("ada");
    expect(service.requestsTo("/keys/connect")).toEqual([]);
    await type(await byCss(driver, "input[name=password]"), `s3cret${Key.ENTER}`, { replace: true });
    await byText(driver, "Logged in successfully");
    await waitUntil(async () => (await currentPath(driver)) === "/hub");
    await byRole(driver, "heading", "ada");
    await byText(driver, "Basic");
    await byText(driver, "71.50%");
    await screenshot(driver, "hub-account");

    const token = service.requestsTo("/account")[0]!.authorization;
    expect(token).toMatch(/^Bearer session-/);
    await waitUntil(async () => service.issuedKeys.size === 1);
    expect(service.requestsTo("/keys/connect").map((entry) => entry.authorization)).toEqual([token]);
  });

  it("switches a preset to the hosted provider with its models, tests it with the installation key only, and back with the key cleared", async () => {
    const { driver } = program;
    const service = program.service!;
    await open(driver, "/create-preset");
    await type(await byCss(driver, "[data-field=key]"), "sk-own-server");
    const hosted = await byCss(driver, "[data-field=provider] option[value=hub]");
    await waitUntil(async () => (await hosted.getAttribute("disabled")) === null);
    expect(await driver.executeScript<string>("return arguments[0].textContent.trim()", hosted)).toBe("Lumivox Cloud");
    await hosted.click();
    const fields = (css: string) => driver.findElements({ css });
    await waitUntil(async () => (await fields("[data-field=key]")).length === 0, { what: "the key field to go" });
    expect(await fields("[data-field=server]")).toHaveLength(0);
    await (await byCss(driver, "[title='Select generation model']")).click();
    const models = await waitForValue(
      () =>
        driver.executeScript<string[]>(
          "return [...document.querySelectorAll('[role=listbox] [role=option]')].map((e) => e.textContent.trim())",
        ),
      (shown) => shown.length > 0,
      { what: "the hosted models" },
    );
    expect(models).toEqual(["hub-roleplay"]);
    await driver
      .actions()
      .move({ origin: await byCss(driver, "[role=listbox] [role=option]") })
      .click()
      .perform();
    await shownText(driver, "[title='Select generation model']", "hub-roleplay");
    // The choice's panel fades out over the button below it.
    await waitUntil(() => driver.executeScript<boolean>("return !document.querySelector('[role=listbox]')"));
    await click(driver, "button", "Test Connection");
    await byText(driver, "Connection to server successful");
    const key = `Bearer ${[...service.issuedKeys.values()][0]!}`;
    const generation = service.journal.filter((entry) => entry.path.startsWith("/v1/"));
    expect(generation.map((entry) => `${entry.method} ${entry.path}`)).toContain("POST /v1/chat/completions");
    expect(generation.every((entry) => entry.authorization === key)).toBe(true);
    await screenshot(driver, "hub-preset-connection");

    // Back to an own server: its address and key start empty.
    await (await byCss(driver, "[data-field=provider] option[value=openai-compatible]")).click();
    const server = await byCss(driver, "[data-field=server]");
    expect([
      await server.getAttribute("value"),
      await (await byCss(driver, "[data-field=key]")).getAttribute("value"),
    ]).toEqual(["", ""]);
  });

  it("sends feedback with the installation id and no authorization", async () => {
    const { driver } = program;
    const service = program.service!;
    await open(driver, "/feedback");
    await type(await byRole(driver, "textbox", "Your feedback"), "The hub works.");
    await click(driver, "button", "Submit feedback");
    await byText(driver, "Thank you for your feedback!");
    const [sent] = service.requestsTo("/feedback");
    expect(sent!.authorization).toBeUndefined();
    const installId = [...service.issuedKeys.keys()][0];
    expect(sent!.json).toEqual({
      message: "The hub works.",
      category: null,
      rating: null,
      appVersion: "0.248.3",
      installId,
    });
  });

  it("logs out, revoking the installation's key", async () => {
    const { driver } = program;
    const service = program.service!;
    await open(driver, "/hub");
    await click(driver, "button", "Logout");
    await byText(driver, "Logged out of hub.");
    await byText(driver, "Connect a Hub account");
    expect(service.issuedKeys.size).toBe(0);
    expect(service.requestsTo("/api/auth/sign-out")).toHaveLength(1);
  });
});
