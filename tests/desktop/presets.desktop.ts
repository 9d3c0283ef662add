// Connection presets and prompt templates in the real program, against the fake model server.
import { isDeepStrictEqual } from "node:util";
import { By, type WebDriver, type WebElement } from "selenium-webdriver";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { modelList } from "../../tools/fake-openai/server";
import {
  byCss,
  callBridge,
  byRole,
  byText,
  click,
  currentPath,
  Key,
  open,
  press,
  propertyAt,
  readDatabase,
  removeFolders,
  runSql,
  screenshot,
  selectRows,
  shownText as textShown,
  startProgram,
  steady,
  type,
  waitForPath,
  waitForValue,
  waitUntil,
  writeStorage,
  type Program,
} from "./kit";

function shownText(driver: WebDriver, selector: string): Promise<string> {
  return driver.executeScript<string>(
    "return (document.querySelector(arguments[0])?.innerText ?? '').trim()",
    selector,
  );
}

/** Clicks a button that may lie below the fold of the scrolling screen. */
async function clickBelowFold(driver: WebDriver, name: string): Promise<void> {
  const button = await byRole(driver, "button", name, { exact: true });
  await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", button);
  await click(driver, "button", name, { exact: true });
}

// Runs in the page: whether the provider options' heading is on display.
const optionsShownScript = `
const label = [...document.querySelectorAll("span.label")].find((e) => e.textContent.trim() === "Provider Options (JSON)");
const box = label.getBoundingClientRect();
return box.width > 0 && box.height > 0 && label.checkVisibility({ visibilityProperty: true });`;

// Runs in the page: what an empty preset editor shows.
const emptyEditorScript = `
const provider = document.querySelector("[data-field=provider]");
return {
  provider: provider.value,
  providers: [...provider.options].map((option) => option.textContent.trim()),
  hostedDisabled: provider.querySelector("option[value=hub]").disabled,
  reasoning: document.querySelector("[data-field=reasoning]").selectedOptions[0].textContent.trim(),
  numbers: [...document.querySelectorAll("input[type=number]")].map((input) => input.value),
};`;

/** Replaces a field's text as a person does: select all, then type over it. */
async function replaceText(driver: WebDriver, element: WebElement, text: string): Promise<void> {
  await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", element);
  await steady(driver, element);
  await element.click();
  await press(driver, Key.CONTROL, "a");
  await element.sendKeys(text);
}

function storedSettings(driver: WebDriver): Promise<Record<string, unknown>> {
  return driver.executeScript<Record<string, unknown>>('return JSON.parse(localStorage.getItem("settings") ?? "{}")');
}

describe("connection presets in the program", () => {
  let program: Program | undefined;
  afterEach(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
    program = undefined;
  });

  it("creates a preset from the server's models, tests it, saves it with its key and makes it active", async () => {
    program = await startProgram({ modelServer: true });
    const { driver } = program;
    const server = program.modelServer!;
    server.serveModels(modelList([{ id: "alpha-model" }, { id: "beta-7b", name: "Beta 7B" }]));
    await open(driver, "/create-preset");
    const field = (name: string) => byCss(driver, `[data-field=${name}]`);
    await field("name");

    expect(await driver.executeScript(emptyEditorScript)).toEqual({
      provider: "openai-compatible",
      providers: ["OpenAI Compatible", "Lumivox Cloud (login required)"],
      hostedDisabled: true,
      reasoning: "Provider Default",
      numbers: Array(8).fill(""),
    });
    expect(await driver.executeScript<boolean>(optionsShownScript)).toBe(false);
    expect(server.requests).toEqual([]);

    await type(await field("name"), "Fake server");
    await type(await field("server"), `  ${server.url}/ `);
    await type(await field("key"), "sk-desktop-secret");
    await (await field("name")).click();
    const modelReads = () =>
      server.requests.map((request) => [request.method, request.path, request.headers.authorization]);
    await waitForValue(
      async () => modelReads(),
      (reads) => reads.length === 2,
      { what: "the model list read with and without the key" },
    );
    expect(modelReads()).toEqual([
      ["GET", "/v1/models", undefined],
      ["GET", "/v1/models", "Bearer sk-desktop-secret"],
    ]);

    await (await byCss(driver, "[title='Select generation model']")).click();
    await type(await byCss(driver, "input[placeholder=Search]"), `BETA${Key.ENTER}`);
    expect(await shownText(driver, "[title='Select generation model']")).toBe("Beta 7B");
    // The choice's panel fades out over the button below it.
    await waitUntil(() => driver.executeScript<boolean>("return !document.querySelector('[role=listbox]')"));

    await type(await field("maxTokens"), "300");
    await type(await field("topK"), "0.5");
    await (await (await field("reasoning")).findElement(By.xpath(".//option[normalize-space(.)='Low']"))).click();
    // The section's see-through checkbox lies over its title: a click on the title opens it.
    const advanced = await byCss(driver, ".collapse-title");
    await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", advanced);
    await steady(driver, advanced);
    await driver.actions().move({ origin: advanced }).click().perform();
    await replaceText(driver, await field("provider-options"), "abc");
    await byText(driver, "Provider options must be valid JSON");
    await replaceText(driver, await field("provider-options"), '{"top_k": 5}');
    await waitUntil(async () => (await shownText(driver, "[data-field=provider-options] ~ p.text-error")) === "", {
      what: "the JSON warning to go",
    });

    server.enqueue(
      { kind: "json", body: { choices: [{ message: { role: "assistant", content: "42" } }] } },
      { kind: "status", status: 401, body: JSON.stringify({ error: { message: "Invalid API key" } }) },
    );
    await click(driver, "button", "Test Connection");
    await byText(driver, "Connection to server successful");
    expect(server.requests.at(-1)!.body).toBe(
      '{"model":"beta-7b","max_tokens":8,"top_k":5,"reasoning_effort":"low","messages":[{"role":"user","content":"What is the meaning of life?"}]}',
    );
    await screenshot(driver, "preset-editor");
    await click(driver, "button", "Test Connection");
    await byText(driver, "Error connecting to server: Invalid API key");

    await clickBelowFold(driver, "Save");
    await byText(driver, "Preset saved");
    await waitForPath(driver, "/presets");
    expect((await storedSettings(driver)).preset).toBeUndefined();
    await (await byText(driver, "Warning: No active preset.")).isDisplayed();

    await click(driver, "heading", "Fake server");
    await byText(driver, "Active");
    const active = await storedSettings(driver);
    expect(typeof active.preset).toBe("string");
    const key = await callBridge<unknown>(driver, "secret_get", { name: `preset-api-key:${String(active.preset)}` });
    expect(key).toBe("sk-desktop-secret");
    expect(await driver.executeScript<string>("return JSON.stringify({ ...localStorage })")).not.toContain(
      "sk-desktop-secret",
    );
    await screenshot(driver, "preset-list");

    // Opened again: the key from the credential store, hidden until shown; a seed must be whole.
    await open(driver, `/preset/${String(active.preset)}`);
    await waitForValue(
      () => propertyAt<string>(driver, "[data-field=key]", "value"),
      (shown) => shown === "sk-desktop-secret",
      { what: "the stored key" },
    );
    expect(await (await field("key")).getAttribute("type")).toBe("password");
    const show = await byCss(driver, "[title='Show API key']");
    await steady(driver, show);
    await show.click();
    expect(await (await field("key")).getAttribute("type")).toBe("text");
    expect(await shownText(driver, "[title='Hide API key']")).toBe("Hide");
    expect(await driver.executeScript<boolean>(optionsShownScript)).toBe(true);
    await replaceText(driver, await field("maxTokens"), Key.BACK_SPACE);
    await type(await field("seed"), "2.5");
    await clickBelowFold(driver, "Save");
    await byText(driver, "Invalid input: expected int, received number");
    expect(await currentPath(driver)).toBe(`/preset/${String(active.preset)}`);

    await program.stop();
    expect(
      readDatabase(
        program,
        "SELECT id, name, generation_provider, generation_server, generation_model, generation_key, provider_options, reasoning, max_tokens, top_k, temperature FROM generation_presets",
      ),
    ).toEqual([
      {
        id: active.preset,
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
      },
    ]);
    expect(program.output()).not.toContain("sk-desktop-secret");
  });

  it("previews a template with the sample", async () => {
    program = await startProgram();
    const { driver } = program;
    await open(driver, "/create-template");
    await type(
      await byCss(driver, "[data-field=template]"),
      `{{ characters }}${Key.ENTER}${Key.ENTER}{{ lore }}${Key.ENTER}{{ chat }}`,
    );
    await (await byRole(driver, "button", "Preview", { exact: true })).click();
    await byCss(driver, "dialog[open] [data-preview-text]");
    const text = await shownText(driver, "dialog[open] [data-preview-text]");
    expect(text).toContain("Alice: A character named Alice.\nBob: A character named Bob.\n\nExample Lorebook");
    expect(text).toContain("Example Lorebook\nExample Entry\nThis would be the text for a lore entry.");
    await screenshot(driver, "template-preview");
  });
});

describe("the preset and template lists, the template editor and the summarization settings", () => {
  let program: Program;
  beforeAll(async () => {
    program = await startProgram();
  });
  afterAll(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
  });

  const toastsText = () =>
    program.driver.executeScript<string>("return document.querySelector('[data-testid=toasts]').innerText");
  const toastSays = (text: string) => waitForValue(toastsText, (shown) => shown.includes(text), { what: text });
  const stored = (group: string) =>
    program.driver.executeScript<Record<string, unknown>>(
      "return JSON.parse(localStorage.getItem(arguments[0]) ?? '{}')",
      group,
    );
  const cards = () =>
    program.driver.executeScript<{ title: string; badges: string[] }[]>(
      "return [...document.querySelectorAll('[data-record-card]')].map((card) => ({ title: card.querySelector('.card-title')?.textContent ?? '', badges: [...card.querySelectorAll('.badge')].map((badge) => badge.textContent.trim()) }))",
    );
  const titlesAre = (expected: string[]) =>
    waitForValue(
      async () => (await cards()).map((card) => card.title),
      (shown) => JSON.stringify(shown) === JSON.stringify(expected),
      { what: "the cards" },
    );
  const cardTitled = async (title: string) =>
    (await waitForValue(
      () =>
        program.driver.executeScript<WebElement | null>(
          "return [...document.querySelectorAll('[data-record-card]')].find((card) => card.querySelector('.card-title')?.textContent === arguments[0]) ?? null",
          title,
        ),
      (found) => found !== null,
      { what: `the card ${title}` },
    ))!;
  async function clickSteady(element: WebElement): Promise<void> {
    await steady(program.driver, element);
    await element.click();
  }
  async function fromMenu(title: string, entry: "Duplicate" | "Delete"): Promise<void> {
    const card = await cardTitled(title);
    await clickSteady(await card.findElement({ css: "[title='More options']" }));
    const item = await card.findElement({ xpath: `.//button[normalize-space()='${entry}']` });
    await waitUntil(() => item.isDisplayed());
    await clickSteady(item);
  }
  // A list screen once its top-bar button is there.
  const openList = async (path: string) => {
    await open(program.driver, path);
    await byCss(program.driver, "#button-slot button");
  };
  const noNotifications = () =>
    waitUntil(async () => (await toastsText()).trim() === "", { what: "the notifications to go" });

  it("lists presets by name, chooses one by a click and moves the choice to the first inserted on delete", async () => {
    const { driver } = program;
    await runSql(driver, [
      ["DELETE FROM generation_presets"],
      ...[
        ["zz-first", "Zulu", "openai-compatible", "model-z"],
        ["aa-second", "mike", "hub", "hosted-model"],
        ["mm-third", "Alpha", "local", "model-a"],
      ].map(([id, name, provider, model]): [string, string[]] => [
        "INSERT INTO generation_presets (id, last_update, name, generation_provider, generation_server, generation_model) VALUES (?, 1, ?, ?, 'http://127.0.0.1:9', ?)",
        [id!, name!, provider!, model!],
      ]),
    ]);
    await writeStorage(driver, { settings: JSON.stringify({ theme: "cyber", preset: "gone-away" }) });
    await openList("/presets");
    await titlesAre(["Alpha", "mike", "Zulu"]);
    expect(await cards()).toEqual([
      { title: "Alpha", badges: ["No provider", "model-a"] },
      { title: "mike", badges: ["Lumivox Hub", "hosted-model"] },
      { title: "Zulu", badges: ["OpenAI Compatible", "model-z"] },
    ]);
    expect(await driver.findElements({ css: "#main [role=alert]" })).toHaveLength(0);

    await clickSteady(await (await cardTitled("Zulu")).findElement({ css: "[title='More options']" }));
    await fromMenu("Alpha", "Duplicate");
    await toastSays("Preset duplicated");
    await titlesAre(["Alpha", "Alpha (copy)", "mike", "Zulu"]);
    expect((await stored("settings")).preset).toBe("gone-away");

    await clickSteady(await (await cardTitled("Zulu")).findElement({ css: ".card-title" }));
    await waitForValue(
      async () => (await cards()).find((card) => card.title === "Zulu")?.badges,
      (badges) => isDeepStrictEqual(badges, ["Active", "OpenAI Compatible", "model-z"]),
      { what: "Zulu active" },
    );
    expect((await stored("settings")).preset).toBe("zz-first");

    await writeStorage(driver, { summarization: JSON.stringify({ generationPreset: "zz-first" }) });
    await openList("/presets");
    await fromMenu("Zulu", "Delete");
    const dialog = await byCss(driver, "dialog[open]");
    await textShown(driver, "dialog[open] h3", "Delete Preset");
    await textShown(
      driver,
      "dialog[open] p",
      "Are you sure you want to delete this preset? This action cannot be undone.",
    );
    await clickSteady(await dialog.findElement({ xpath: ".//button[normalize-space()='Delete']" }));
    await toastSays("Preset deleted");
    await titlesAre(["Alpha", "Alpha (copy)", "mike"]);
    expect((await stored("settings")).preset).toBe("aa-second");
    expect(await stored("summarization")).not.toHaveProperty("generationPreset");
    expect((await cards()).find((card) => card.title === "mike")?.badges[0]).toBe("Active");

    await runSql(driver, [["DELETE FROM generation_presets"]]);
    await openList("/presets");
    await clickSteady(await byCss(driver, "[title='Create a new preset']"));
    await waitForPath(driver, "/create-preset");
    await openList("/presets");
    expect(await driver.findElements({ css: "[data-record-card]" })).toHaveLength(0);
    expect(await driver.findElements({ css: "#main [role=alert]" })).toHaveLength(0);
    await writeStorage(driver, { settings: JSON.stringify({ theme: "cyber" }) });
    await openList("/presets");
    await textShown(
      driver,
      "#main [role=alert]",
      "Warning: No active preset. Please select a preset to use for generation.",
    );
  });

  it("lists templates in insertion order and keeps the active one until it is deleted", async () => {
    const { driver } = program;
    await runSql(driver, [
      ["DELETE FROM templates"],
      ...[
        ["zz-template", "Story"],
        ["aa-template", "Adventure"],
      ].map(([id, name]): [string, string[]] => [
        "INSERT INTO templates (id, last_update, name, system_prompt, template) VALUES (?, 1, ?, 's', ?)",
        [id!, name!, `{{ characters }}\n\n{{   chat   }}  for ${name}`],
      ]),
    ]);
    await writeStorage(driver, { settings: JSON.stringify({ theme: "cyber" }) });
    await openList("/templates");
    await textShown(
      driver,
      "#main [role=alert]",
      "Warning: No active template. Please select a template to use for generation.",
    );
    await titlesAre(["Story", "Adventure"]);
    const story = await cardTitled("Story");
    expect(
      await driver.executeScript<[string, number]>(
        "return [getComputedStyle(arguments[0].querySelector('p')).whiteSpace, arguments[0].getBoundingClientRect().height]",
        story,
      ),
    ).toEqual(["pre-line", 168]);

    await clickSteady(await (await cardTitled("Adventure")).findElement({ css: ".card-title" }));
    await fromMenu("Adventure", "Duplicate");
    await toastSays("Template duplicated");
    await titlesAre(["Story", "Adventure", "Adventure (copy)"]);
    expect(await cards()).toEqual([
      { title: "Story", badges: [] },
      { title: "Adventure", badges: ["Active"] },
      { title: "Adventure (copy)", badges: [] },
    ]);
    await clickSteady(await (await cardTitled("Adventure")).findElement({ css: "[title='Edit template']" }));
    await waitForPath(driver, "/template/aa-template");
    await openList("/templates");
    await fromMenu("Adventure", "Delete");
    await clickSteady(
      await (await byCss(driver, "dialog[open]")).findElement({ xpath: ".//button[normalize-space()='Delete']" }),
    );
    await toastSays("Template deleted");
    await titlesAre(["Story", "Adventure (copy)"]);
    expect((await stored("settings")).template).toBe("zz-template");
  });

  it("checks the Liquid on save, previews with the sample and stores a sound template", async () => {
    const { driver } = program;
    await runSql(driver, [["DELETE FROM templates"]]);
    await open(driver, "/create-template");
    const field = (name: string) => byCss(driver, `[data-field=${name}]`);
    const previewOpen = () =>
      driver.executeScript<boolean>("return document.querySelector('[data-testid=template-preview]').open");
    await clickSteady(await byCss(driver, "[title='Preview the rendered template']"));
    await toastSays("Please enter a template first");
    expect(await driver.findElements({ css: "dialog[open]" })).toHaveLength(0);

    await type(await field("name"), "Mine");
    await type(await field("system-prompt"), "{% if never closed");
    await type(await field("template"), "{% if characters %}{{ characters }}");
    await noNotifications();
    await clickSteady(await byCss(driver, "[title='Save template']"));
    await toastSays("Template contains an error");
    expect(await currentPath(driver)).toBe("/create-template");

    await replaceText(driver, await field("template"), `{{ characters }}${Key.ENTER}[{{ unknown_thing }}]`);
    await clickSteady(await byCss(driver, "[title='Preview the rendered template']"));
    await waitUntil(previewOpen, { what: "the preview" });
    expect(
      await driver.executeScript<string>(
        "return document.querySelector('[data-testid=template-preview] [data-preview-text]').textContent",
      ),
    ).toBe("Alice: A character named Alice.\nBob: A character named Bob.\n[]");
    await clickSteady(await byCss(driver, "[title='Close preview']"));
    await waitUntil(async () => !(await previewOpen()), { what: "the preview to close" });

    await noNotifications();
    await clickSteady(await byCss(driver, "[title='Save template']"));
    await waitForPath(driver, "/templates");
    await toastSays("Template saved");
    expect(await selectRows(driver, "SELECT name, system_prompt, template FROM templates")).toEqual([
      { name: "Mine", system_prompt: "{% if never closed", template: "{{ characters }}\n[{{ unknown_thing }}]" },
    ]);
  });

  it("writes every change of the summarization settings at once", async () => {
    const { driver } = program;
    await runSql(driver, [
      ["DELETE FROM generation_presets"],
      ...[
        ["p-one", "Zeta", "z-model"],
        ["p-two", "Beta", "b-model"],
      ].map((values): [string, string[]] => [
        "INSERT INTO generation_presets (id, last_update, name, generation_provider, generation_server, generation_model) VALUES (?, 1, ?, 'openai-compatible', 'http://127.0.0.1:9', ?)",
        values,
      ]),
    ]);
    await writeStorage(driver, { summarization: JSON.stringify({ generationPreset: "vanished" }) });
    await open(driver, "/summarization");
    const choice = await byCss(driver, "[data-field=generation-preset]");
    expect(
      await driver.executeScript<[string[], number]>(
        "return [[...arguments[0].options].map((option) => option.textContent.trim()), arguments[0].selectedIndex]",
        choice,
      ),
    ).toEqual([["Use the chat's generation preset", "Beta \u2014 b-model", "Zeta \u2014 z-model"], -1]);
    // WebDriver selects an option on a click without opening the list's pop-up.
    const pick = async (text: string) => {
      await steady(driver, choice);
      await (await choice.findElement({ xpath: `.//option[normalize-space(.)="${text}"]` })).click();
    };
    const settingsAre = (expected: Record<string, unknown>) =>
      waitForValue(
        () => stored("summarization"),
        (shown) => isDeepStrictEqual(shown, expected),
        { what: "the stored settings" },
      );

    await clickSteady(await byCss(driver, "[data-field=enabled]"));
    await pick("Zeta \u2014 z-model");
    await replaceText(driver, await byRole(driver, "textbox", "Summarization system prompt"), "Be short.");
    await replaceText(driver, await byCss(driver, "[data-field=contextMessages]"), "1.5");
    await replaceText(driver, await byCss(driver, "[data-field=recentMessagesToKeep]"), Key.BACK_SPACE);
    await settingsAre({
      enabled: true,
      generationPreset: "p-one",
      systemPrompt: "Be short.",
      contextMessages: 1.5,
      recentMessagesToKeep: "",
    });
    await type(await byCss(driver, "[data-field=recentMessagesToKeep]"), "3");
    // The list's first entry, chosen with the keyboard: WebDriver finds that option not interactable.
    await driver.executeScript("arguments[0].focus()", choice);
    await driver.actions().sendKeys(Key.HOME).perform();
    await settingsAre({ enabled: true, systemPrompt: "Be short.", contextMessages: 1.5, recentMessagesToKeep: 3 });
    await open(driver, "/summarization");
    await byCss(driver, "[data-field=generation-preset]");
    expect(
      await driver.executeScript<[string, boolean]>(
        "return [document.querySelector('[data-field=recentMessagesToKeep]').value, document.querySelector('[data-field=enabled]').checked]",
      ),
    ).toEqual(["3", true]);
  });
});
