import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openSession, type Session } from "../browser";
import { addCharacter, load, push, setStoreField } from "./library";

const menu = [
  ["Chats", "/chats"],
  ["Characters", "/characters"],
  ["Lore", "/lore"],
  ["Instruct", "/instruct-chats"],
  ["Prompt Templates", "/templates"],
  ["Connection", "/presets"],
  ["Summarization", "/summarization"],
  ["Hub", "/hub"],
  ["Feedback", "/feedback"],
  ["Settings", "/settings"],
  ["Getting Started", "/intro"],
  ["About", "/about"],
];

// path, title in the top bar, back button
const routes: [string, string, boolean][] = [
  ["/intro", "", false],
  ["/characters", "Characters", false],
  ["/character/abcdefgh", "Edit Character", true],
  ["/create-character", "Create Character", true],
  ["/chats", "Chats", false],
  ["/instruct-chats", "Instruct", false],
  ["/instruct/abcdefgh", "", true],
  ["/chat/abcdefgh", "", true],
  ["/edit-chat/abcdefgh", "Edit Chat", true],
  ["/create-chat", "Create Chat", true],
  ["/lore", "Lore", false],
  ["/lore/abcdefgh", "Edit Lore", true],
  ["/create-lore", "Create Lore", true],
  ["/templates", "Prompt Templates", false],
  ["/create-template", "Create Template", true],
  ["/template/abcdefgh", "Edit Template", true],
  ["/presets", "Connection Presets", false],
  ["/create-preset", "Create Preset", true],
  ["/preset/abcdefgh", "Edit Preset", true],
  ["/summarization", "Summarization", false],
  ["/settings", "Settings", false],
  ["/hub", "Lumivox Hub", false],
  ["/hub/login", "Hub Login", true],
  ["/feedback", "Feedback", false],
  ["/about", "About", false],
  ["/nowhere", "Error", false],
];

describe("the root layout", () => {
  let session: Session;
  beforeAll(async () => {
    session = await openSession({ path: "/about", width: 1024, height: 700 });
  });
  afterAll(async () => {
    await session?.close();
  });

  it("lists the side menu's entries in order, with the version below", async () => {
    await load(session, "/about");
    const links = session.page.locator("#sidebar a");
    expect(await links.allInnerTexts()).toEqual(menu.map(([label]) => label));
    expect(await links.evaluateAll((all) => all.map((a) => new URL((a as HTMLAnchorElement).href).pathname))).toEqual(
      menu.map(([, path]) => path),
    );
    expect(await session.page.locator("#sidebar").getByText("Version: 0.248.3").isVisible()).toBe(true);
    expect(await session.page.locator("#sidebar a.menu-active").innerText()).toBe("About");
  });

  it.each(routes)("%s shows the title %j and back button %s", async (path, title, back) => {
    // A chat screen without an active preset leaves for the preset list at once; with one, an
    // unknown chat stays on its own empty screen.
    const chatScreen = /^\/(chat|instruct)\//.test(path);
    await setStoreField(session.page, "settings", "preset", chatScreen ? "some-preset" : undefined);
    await load(session, path);
    await expect.poll(() => session.page.locator("header h1").textContent()).toBe(title);
    await expect.poll(() => session.page.getByTitle("Go back", { exact: true }).count()).toBe(back ? 1 : 0);
    expect(await session.page.locator("#button-slot").count()).toBe(1);
  });

  it("at 640 px shows a permanent side menu and no menu button", async () => {
    await session.page.setViewportSize({ width: 640, height: 600 });
    await load(session, "/characters");
    expect(await session.page.getByTitle("Open menu").isVisible()).toBe(false);
    const sidebar = await session.page.locator("#sidebar").boundingBox();
    expect(sidebar).toMatchObject({ x: 0, width: 208 });
    expect((await session.page.locator("#main").boundingBox())?.x).toBeGreaterThanOrEqual(208);
  });

  it("at 639 px opens the drawer from the menu button and closes it after a choice", async () => {
    await session.page.setViewportSize({ width: 639, height: 600 });
    await load(session, "/characters");
    const sidebar = session.page.locator("#sidebar");
    const menuButton = session.page.getByTitle("Open menu");
    expect(await menuButton.isVisible()).toBe(true);
    await expect
      .poll(async () => (await sidebar.boundingBox())!.x + (await sidebar.boundingBox())!.width)
      .toBeLessThanOrEqual(0);
    await menuButton.click();
    await expect.poll(async () => (await sidebar.boundingBox())?.x).toBe(0);
    // Two thirds of the width, at most 18 rem.
    expect((await sidebar.boundingBox())?.width).toBeCloseTo(288, 0);
    expect(await session.page.getByTestId("menu-overlay").isVisible()).toBe(true);
    await sidebar.getByRole("link", { name: "Lore" }).click();
    await session.page.waitForURL((url) => url.pathname === "/lore");
    await expect
      .poll(async () => (await sidebar.boundingBox())!.x + (await sidebar.boundingBox())!.width)
      .toBeLessThanOrEqual(0);
    expect(await session.page.getByTestId("menu-overlay").count()).toBe(0);
    await menuButton.click();
    await session.page.getByTestId("menu-overlay").click({ position: { x: 620, y: 300 } });
    expect(await session.page.getByTestId("menu-overlay").count()).toBe(0);
  });

  it("on a route with a back button shows no menu button on a narrow window", async () => {
    await session.page.setViewportSize({ width: 400, height: 600 });
    await load(session, "/create-lore");
    expect(await session.page.getByTitle("Open menu").count()).toBe(0);
    await load(session, "/intro");
    expect(await session.page.getByTitle("Open menu").isVisible()).toBe(true);
  });

  it("steps back through the history with the back button", async () => {
    await session.page.setViewportSize({ width: 1024, height: 700 });
    await load(session, "/lore");
    await session.page.locator("#sidebar").getByRole("link", { name: "Connection" }).click();
    await session.page.waitForURL((url) => url.pathname === "/presets");
    await push(session.page, "/create-preset");
    await session.page.getByTitle("Go back", { exact: true }).click();
    await session.page.waitForURL((url) => url.pathname === "/presets");
    expect(await session.page.locator("header h1").textContent()).toBe("Connection Presets");
  });

  it("replaces the screen when the path changes, also between two ids of one route", async () => {
    await load(session, "/about");
    for (const id of ["first-character", "second-character"]) await addCharacter(session.page, id);
    await load(session, "/character/first-character");
    const screen = session.page.locator("#main > *");
    await screen.evaluate((element) => element.setAttribute("data-marked", "yes"));
    await push(session.page, "/character/second-character");
    await expect.poll(() => session.page.locator("#main > :not([data-marked])").count()).toBe(1);
    await expect.poll(() => session.page.locator("#main [data-marked]").count()).toBe(0);
    await session.page.locator("#main > *").evaluate((element) => element.setAttribute("data-marked", "kept"));
    await session.page.evaluate(() => {
      const app = (
        document.getElementById("app") as unknown as {
          __vue_app__: { config: { globalProperties: { $router: { push(to: string): Promise<unknown> } } } };
        }
      ).__vue_app__;
      return app.config.globalProperties.$router.push("/character/second-character?same=path");
    });
    await session.page.waitForURL((url) => url.search === "?same=path");
    expect(await session.page.locator("#main [data-marked=kept]").count()).toBe(1);
  });

  it.each([
    ["Control+q", true],
    ["Control+Shift+Q", true],
    ["Meta+q", true],
    ["q", false],
    ["Control+w", false],
  ])("%s closes the window: %s", async (keys, closes) => {
    const fresh = await openSession({ path: "/about" });
    try {
      await fresh.page.locator("#sidebar").waitFor();
      await fresh.page.keyboard.press(keys);
      await new Promise((done) => setTimeout(done, 300));
      const state = (await (
        await fetch(`${fresh.harness.url}/__harness/state`, { headers: fresh.harness.headers })
      ).json()) as {
        windowClosed: boolean;
      };
      expect(state.windowClosed).toBe(closes);
    } finally {
      await fresh.close();
    }
  });
});
