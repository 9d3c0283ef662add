// Connection presets and prompt templates in the real program, against the fake model server.
import type { WebDriver } from "selenium-webdriver";
import { afterEach, describe, expect, it } from "vitest";
import { modelList } from "../../tools/fake-openai/server";
import {
  byCss,
  callBridge,
  byRole,
  byText,
  click,
  Key,
  open,
  readDatabase,
  removeFolders,
  screenshot,
  startProgram,
  type,
  waitForPath,
  waitUntil,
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

    await type(await byCss(driver, "[data-field=name]"), "Fake server");
    await type(await byCss(driver, "[data-field=server]"), server.url);
    await type(await byCss(driver, "[data-field=key]"), "sk-desktop-secret");
    await (await byCss(driver, "[data-field=name]")).click();
    await waitUntil(() =>
      server.requests.some((request) => request.headers.authorization === "Bearer sk-desktop-secret"),
    );
    expect(server.requests.at(-1)).toMatchObject({ method: "GET", path: "/v1/models" });

    await (await byCss(driver, "[title='Select generation model']")).click();
    await type(await byCss(driver, "input[placeholder=Search]"), `beta${Key.ENTER}`);
    expect(await shownText(driver, "[title='Select generation model']")).toBe("Beta 7B");
    // The choice's panel fades out over the button below it.
    await waitUntil(() => driver.executeScript<boolean>("return !document.querySelector('[role=listbox]')"));

    server.enqueue({ kind: "json", body: { choices: [{ message: { role: "assistant", content: "42" } }] } });
    await click(driver, "button", "Test Connection");
    await byText(driver, "Connection to server successful");
    expect(server.requests.at(-1)!.body).toBe(
      '{"model":"beta-7b","max_tokens":8,"messages":[{"role":"user","content":"What is the meaning of life?"}]}',
    );
    await screenshot(driver, "preset-editor");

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
    await screenshot(driver, "preset-list");

    await program.stop();
    expect(readDatabase(program, "SELECT id, name, generation_model, generation_key FROM generation_presets")).toEqual([
      { id: active.preset, name: "Fake server", generation_model: "beta-7b", generation_key: null },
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
