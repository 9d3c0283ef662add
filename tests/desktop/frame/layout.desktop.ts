// The frame around every screen in the real program: the side menu, each route's title and back
// button, the drawer on a narrow window, stepping back through the history, and quitting by key.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import {
  byCss,
  byRole,
  click,
  currentPath,
  endWith,
  Key,
  open,
  press,
  removeFolders,
  runSql,
  shownText,
  startProgram,
  steady,
  waitForPath,
  waitForValue,
  writeStorage,
  type Program,
} from "../kit";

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

interface Box {
  x: number;
  width: number;
}

interface Shown {
  links: { label: string; path: string }[];
  active: string[];
}

// Runs in the page: the side menu's entries with their paths, and the entries marked current.
const sideMenuScript = `
const links = [...document.querySelectorAll("#sidebar a")];
return {
  links: links.map((link) => ({ label: link.innerText.trim(), path: new URL(link.href).pathname })),
  active: links.filter((link) => link.classList.contains("menu-active")).map((link) => link.innerText.trim()),
};`;

const title = (program: Program) =>
  program.driver.executeScript<string>("return document.querySelector('header h1')?.textContent ?? ''");

const count = (program: Program, selector: string) =>
  program.driver.executeScript<number>("return document.querySelectorAll(arguments[0]).length", selector);

const box = (program: Program, selector: string) =>
  program.driver.executeScript<Box | null>(
    "const box = document.querySelector(arguments[0])?.getBoundingClientRect(); return box ? { x: box.x, width: box.width } : null",
    selector,
  );

// Visible: laid out and not hidden by a breakpoint's class.
const isShown = (program: Program, selector: string) =>
  program.driver.executeScript<boolean>(
    "const element = document.querySelector(arguments[0]); return !!element && element.getClientRects().length > 0",
    selector,
  );

describe("the frame", () => {
  let program: Program;
  beforeAll(async () => {
    program = await startProgram();
  });
  afterAll(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
  });

  const resize = (width: number, height: number) => program.driver.manage().window().setRect({ width, height });

  it("lists the side menu's entries in order with the version below, and each entry leads to its screen", async () => {
    const { driver } = program;
    await open(driver, "/about");
    const shown = await waitForValue(
      () => driver.executeScript<Shown>(sideMenuScript),
      (seen) => seen.active.length > 0,
      { what: "an entry marked current" },
    );
    expect(shown).toEqual({ links: menu.map(([label, path]) => ({ label, path })), active: ["About"] });
    await shownText(driver, "#sidebar p", "Version: 0.248.3");

    for (const [label, path] of menu) {
      const link = await byCss(driver, `#sidebar a[href='${path}']`);
      await steady(driver, link);
      await link.click();
      await waitForPath(driver, path!);
      await waitForValue(
        async () => (await driver.executeScript<Shown>(sideMenuScript)).active,
        (active) => active.length === 1 && active[0] === label,
        { what: `${label} marked current` },
      );
    }
  });

  it.each(routes)("%s shows the title %j and back button %s", async (path, shownTitle, back) => {
    const { driver } = program;
    // A chat screen without an active preset leaves for the preset list at once; with one, an
    // unknown chat stays on its own empty screen.
    const chatScreen = /^\/(chat|instruct)\//.test(path);
    await writeStorage(driver, { settings: JSON.stringify(chatScreen ? { preset: "some-preset" } : {}) });
    await open(driver, path);
    await waitForPath(driver, path);
    await waitForValue(
      () => title(program),
      (shown) => shown === shownTitle,
      { what: `the title "${shownTitle}"` },
    );
    await waitForValue(
      () => count(program, "header button[title='Go back']"),
      (buttons) => buttons === (back ? 1 : 0),
      { what: `${back ? "a" : "no"} back button` },
    );
    expect(await count(program, "#button-slot")).toBe(1);
  });

  it("steps back through the history with the back button", async () => {
    const { driver } = program;
    await open(driver, "/lore");
    await click(driver, "link", "Connection", { exact: true });
    await waitForPath(driver, "/presets");
    await click(driver, "button", "Create Preset");
    await waitForPath(driver, "/create-preset");
    await shownText(driver, "header h1", "Create Preset");
    await click(driver, "button", "Go back", { exact: true });
    await waitForPath(driver, "/presets");
    await shownText(driver, "header h1", "Connection Presets");
  });

  it("leaves the window open on Q alone and on Ctrl+W", async () => {
    const { driver } = program;
    await open(driver, "/about");
    await press(driver, "q");
    await press(driver, Key.CONTROL, "w");
    // A close asked by those keys would reach the program before this round trip ends.
    await runSql(driver, [["SELECT 1"]]);
    expect(program.running()).toBe(true);
    await shownText(driver, "header h1", "About");
  });

  describe("on a narrow window", () => {
    afterAll(async () => {
      await resize(800, 600);
    });

    it("at 640 px shows a permanent side menu and no menu button", async () => {
      await resize(640, 600);
      await open(program.driver, "/characters");
      await shownText(program.driver, "header h1", "Characters");
      expect(await isShown(program, "header button[title='Open menu']")).toBe(false);
      expect(await box(program, "#sidebar")).toEqual({ x: 0, width: 208 });
      expect((await box(program, "#main"))!.x).toBeGreaterThanOrEqual(208);
    });

    it("at 640 px keeps part of a title beside buttons wider than the top bar, the buttons inside the window", async () => {
      await resize(640, 600);
      await open(program.driver, "/characters");
      // The list's three buttons are wider than the top bar beside the side menu.
      await waitForValue(
        () => count(program, "#button-slot > *"),
        (buttons) => buttons >= 3,
        { what: "the list's buttons" },
      );
      const title = (await box(program, "header h1"))!;
      const buttons = (await box(program, "#button-slot"))!;
      expect(title.width).toBeGreaterThanOrEqual(64);
      expect(buttons.x).toBeGreaterThanOrEqual(title.x + title.width);
      expect(buttons.x + buttons.width).toBeLessThanOrEqual(640);
    });

    it("at 639 px opens the drawer from the menu button and closes it after a choice or a click beside it", async () => {
      const { driver } = program;
      await resize(639, 600);
      await open(driver, "/characters");
      const hidden = (shown: Box | null) => shown !== null && shown.x + shown.width <= 0;
      await waitForValue(() => box(program, "#sidebar"), hidden, { what: "the side menu out of sight" });
      await click(driver, "button", "Open menu");
      // Two thirds of the width, at most 18 rem.
      await waitForValue(
        () => box(program, "#sidebar"),
        (shown) => shown?.x === 0 && Math.round(shown.width) === 288,
        { what: "the drawer open" },
      );
      expect(await isShown(program, "[data-testid=menu-overlay]")).toBe(true);
      await click(driver, "link", "Lore", { exact: true });
      await waitForPath(driver, "/lore");
      await waitForValue(() => box(program, "#sidebar"), hidden, { what: "the drawer closed" });
      expect(await count(program, "[data-testid=menu-overlay]")).toBe(0);

      await click(driver, "button", "Open menu");
      await waitForValue(
        () => box(program, "#sidebar"),
        (shown) => shown?.x === 0,
        { what: "the drawer open" },
      );
      await driver.actions().move({ x: 620, y: 300 }).click().perform();
      await waitForValue(
        () => count(program, "[data-testid=menu-overlay]"),
        (overlays) => overlays === 0,
        { what: "the overlay gone" },
      );
      await waitForValue(() => box(program, "#sidebar"), hidden, { what: "the drawer closed" });
      expect(await currentPath(driver)).toBe("/lore");
    });

    it("on a route with a back button shows no menu button", async () => {
      await resize(400, 600);
      await open(program.driver, "/create-lore");
      await shownText(program.driver, "header h1", "Create Lore");
      expect(await count(program, "header button[title='Open menu']")).toBe(0);
      await open(program.driver, "/intro");
      await byRole(program.driver, "button", "Open menu");
    });
  });
});

describe("quitting from the keyboard", () => {
  let program: Program | undefined;
  afterEach(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
    program = undefined;
  });

  // Ctrl+Q itself is the program's life's own test.
  it.each([
    ["Ctrl+Shift+Q", [Key.CONTROL, Key.SHIFT, "q"]],
    ["Meta+Q", [Key.META, "q"]],
  ])("%s ends the program with status 0", async (_name, keys) => {
    program = await startProgram();
    const { driver } = program;
    expect(await endWith(program, () => press(driver, ...keys))).toBe(0);
  });
});
