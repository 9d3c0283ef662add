// Signing in to the maker's service, the account screen, log-out and feedback in the real
// program, against the fake service on 127.0.0.1.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import {
  byCss,
  byRole,
  byText,
  click,
  countOf,
  currentPath,
  open,
  press,
  propertyAt,
  removeFolders,
  runSql,
  screenshot,
  shownText,
  startProgram,
  steady,
  type,
  waitForValue,
  waitUntil,
  waitUntilGone,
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
    const hostedOption = "[data-field=provider] option[value=hub]";
    await waitForValue(
      () => propertyAt<boolean>(driver, hostedOption, "disabled"),
      (disabled) => disabled === false,
      { what: "the hosted provider to be offered" },
    );
    const hosted = await byCss(driver, hostedOption);
    expect(await driver.executeScript<string>("return arguments[0].textContent.trim()", hosted)).toBe("Lumivox Cloud");
    await hosted.click();
    await waitUntilGone(driver, "[data-field=key]", { what: "the key field to go" });
    expect(await countOf(driver, "[data-field=server]")).toBe(0);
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

describe("the Hub and feedback screens when the service fails", () => {
  let program: Program;
  beforeAll(async () => {
    program = await startProgram({ service: true });
    program.service!.addUser({
      username: "ada",
      password: "right",
      name: "Ada L.",
      tier: "premium",
      emailVerified: false,
    });
  });
  afterAll(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
  });
  beforeEach(() => program.service!.clearJournal());

  const toastsText = () =>
    program.driver.executeScript<string>("return document.querySelector('[data-testid=toasts]').innerText");
  const toastSays = (text: string) => waitForValue(toastsText, (shown) => shown.includes(text), { what: text });
  const testId = (id: string) => `[data-testid=${id}]`;
  const textOf = (id: string) =>
    program.driver.executeScript<string | null>(
      "return document.querySelector(arguments[0])?.innerText.trim() ?? null",
      testId(id),
    );
  const noNotifications = () =>
    waitUntil(async () => (await toastsText()).trim() === "", { what: "the notifications to go" });
  const refresh = () => click(program.driver, "button", "Refresh Hub status");

  it("signs in even when the key request fails, then shows the account", async () => {
    const { driver } = program;
    const service = program.service!;
    service.answerNext("POST /keys/connect", { status: 500, body: '{"error":"Key service down"}' });
    await open(driver, "/hub/login");
    await type(await byRole(driver, "textbox", "Username"), "ada");
    await type(await byCss(driver, "input[name=password]"), `right${Key.ENTER}`);
    await waitUntil(async () => (await currentPath(driver)) === "/hub");
    await toastSays("Logged in successfully");
    await toastSays("Signed in, but Lumivox Cloud could not connect: Key service down");
    await byRole(driver, "heading", "ada");
    await shownText(driver, testId("plan"), "Premium");
    expect(await textOf("account-status")).toContain("Verify email");
    expect(await textOf("member-since")).toBe("Mar 5, 2024");
    expect(await textOf("usage-percent")).toBe("42.50%");
    const token = service.requestsTo("/api/auth/get-session").at(-1)!.authorization;
    expect(token).toMatch(/^Bearer session-/);
    expect(service.requestsTo("/account").every((entry) => entry.authorization === token)).toBe(true);
  });

  it.each([
    [69.999, "70.00%", "bg-primary", "69.999%"],
    [70, "70.00%", "bg-warning", "70%"],
    [90, "90.00%", "bg-error", "90%"],
    [120, "120.00%", "bg-error", "100%"],
    [-5, "-5.00%", "bg-primary", "0%"],
  ])("shows a usage of %s as %s with %s and a bar of %s", async (percent, text, colour, width) => {
    const { driver } = program;
    const service = program.service!;
    service.usagePercent = percent;
    const reads = service.requestsTo("/account/usage").length;
    await refresh();
    await waitUntil(() => service.requestsTo("/account/usage").length === reads + 1, { what: "the usage read" });
    await shownText(driver, testId("usage-percent"), text);
    const bar = await driver.executeScript<[string, string]>(
      "const bar = document.querySelector('[data-testid=usage-bar]'); return [bar.className, bar.style.width]",
    );
    expect(bar[0]).toContain(colour);
    expect(bar[1]).toBe(width);
  });

  it("keeps the account tiles when the usage read fails", async () => {
    const { driver } = program;
    program.service!.answerNext("GET /account/usage", { status: 500, body: '{"error":"Usage unavailable"}' });
    await refresh();
    await shownText(driver, testId("usage-failure"), /Usage unavailable/);
    expect(await textOf("plan")).toBe("Premium");
    expect(await textOf("usage-percent")).toBe("0.00%");
  });

  it("shows only the account alert when the account read fails, without reading the usage", async () => {
    const { driver } = program;
    const service = program.service!;
    service.answerNext("GET /account", { status: 502, body: "<html>Bad gateway</html>", contentType: "text/html" });
    await refresh();
    await shownText(driver, testId("account-failure"), /Failed to read Hub account\./);
    expect(await textOf("plan")).toBeNull();
    expect(await textOf("usage-percent")).toBe("0.00%");
    expect(service.requestsTo("/account/usage")).toEqual([]);
  });

  it("logs out to the signed-out view, reporting a refused revocation", async () => {
    const { driver } = program;
    const service = program.service!;
    service.answerNext("POST /keys/revoke", { status: 500, body: '{"error":"Revocation is down"}' });
    await click(driver, "button", "Logout");
    await toastSays("Logged out of hub.");
    expect(await toastsText()).toContain("Revocation is down");
    await byText(driver, "Connect a Hub account");
    expect(service.requestsTo("/api/auth/sign-out")).toHaveLength(1);
  });

  it("sends feedback without authorization and keeps the form when the service fails", async () => {
    const { driver } = program;
    const service = program.service!;
    await open(driver, "/feedback");
    const submit = await byRole(driver, "button", "Submit feedback");
    const box = await byRole(driver, "textbox", "Your feedback");
    const boxText = () => driver.executeScript<string>("return arguments[0].innerText", box);
    await driver.executeScript("arguments[0].focus()", box);
    await driver.actions().sendKeys("   ", Key.ENTER, "  ").perform();
    await waitUntil(async () => (await boxText()).includes("\n"), { what: "the blank lines" });
    expect(await submit.isEnabled()).toBe(false);
    await press(driver, Key.CONTROL, "a");
    await driver.actions().sendKeys(Key.ENTER, "  It crashed twice.  ", Key.ENTER).perform();
    await waitUntil(() => submit.isEnabled(), { what: "Submit to be usable" });
    const pick = async (id: string, label: string) =>
      (
        await (await byCss(driver, testId(id))).findElement({ xpath: `.//option[normalize-space(.)='${label}']` })
      ).click();
    await pick("feedback-category", "Bug report");
    await pick("feedback-rating", "4 / 5");
    service.answerNext("POST /feedback", { status: 500 });
    // The notifications of the screen before lie over the form until they go.
    await noNotifications();
    await steady(driver, submit);
    await submit.click();
    await toastSays("Could not send feedback: The server returned 500");
    expect(await boxText()).toContain("It crashed twice.");
    expect(await (await byCss(driver, testId("feedback-rating"))).getAttribute("value")).not.toBe("");

    await noNotifications();
    await submit.click();
    await toastSays("Thank you for your feedback!");
    const installId = (
      JSON.parse((await driver.executeScript<string>("return localStorage.getItem('install-id')"))!) as { id: string }
    ).id;
    const [, sent] = service.requestsTo("/feedback");
    expect(sent!.body).toBe(
      JSON.stringify({ message: "It crashed twice.", category: "bug", rating: 4, appVersion: "0.248.3", installId }),
    );
    expect(sent!.authorization).toBeUndefined();
    await waitForValue(boxText, (shown) => shown.trim() === "", { what: "the emptied form" });
    expect(await toastsText()).toContain("Thank you for your feedback!");
  });
});
