// The character and lore screens' main flows in the real program: PNG card import, editing with
// an avatar, package export and import through the desktop's own file chooser, delete; lore books
// made, edited, duplicated, exported, imported and deleted.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { strToU8, zipSync } from "fflate";
import type { WebDriver, WebElement } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { inject } from "vitest";
import { cardPng, imageChunks, pngFile, textChunk } from "../../page/library/testing/png-fixture";
import {
  answerFileDialog,
  answerSaveDialogIn,
  byCss,
  byRole,
  byText,
  click,
  currentPath,
  open,
  removeFolders,
  runSql,
  selectRows,
  shownText,
  startProgram,
  steady,
  type,
  waitForPath,
  waitForValue,
  waitUntil,
  type Program,
  type Statement,
} from "./kit";

const card = {
  spec: "chara_card_v2",
  spec_version: "2.0",
  data: {
    name: "Nyx the Mechanic",
    description: "Keeps a freighter running.",
    first_mes: "Hand me that spanner?",
    alternate_greetings: ["You again?"],
  },
};

// The desktop's file chooser, answered as a person would: type the path, press Enter.
function toplevels(): string[] {
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", "--classname", "lumivox"], {
      env: desktopEnv(),
      encoding: "utf8",
    })
      .trim()
      .split("\n")
      .filter(Boolean);
  } catch {
    return [];
  }
}

function desktopEnv(): NodeJS.ProcessEnv {
  return { ...process.env, DISPLAY: inject("desktop").display };
}

async function answerChooser(before: string[], path: string): Promise<void> {
  const chooser = await waitForValue(
    () => toplevels().find((id) => !before.includes(id)),
    (id) => id !== undefined,
    { what: "the file chooser" },
  );
  const xdotool = (...args: string[]) => execFileSync("xdotool", args, { env: desktopEnv() });
  xdotool("windowfocus", "--sync", chooser!);
  xdotool("key", "--clearmodifiers", "ctrl+l");
  xdotool("key", "--clearmodifiers", "ctrl+a");
  xdotool("type", "--delay", "5", path);
  // The open chooser's location entry may take the first Enter for its completion.
  const closed = () => !toplevels().includes(chooser!);
  for (let presses = 0; presses < 3 && !closed(); presses++) {
    xdotool("key", "--window", chooser!, "Return");
    await waitUntil(closed, { timeoutMs: 2000 }).catch(() => undefined);
  }
  await waitUntil(closed);
}

// A notification may lie over the buttons at the bottom of a form until it goes.
async function noNotifications(driver: WebDriver): Promise<void> {
  await waitUntil(async () => (await driver.findElements({ css: "[data-testid=toasts] [role=alert]" })).length === 0);
}

// The character's card, found by the name it shows (the default user character has one too).
async function cardOf(driver: WebDriver, name: string): Promise<WebElement> {
  const found = await waitForValue(
    () =>
      driver.executeScript<WebElement | null>(
        "return [...document.querySelectorAll('[data-character-id]')].find((card) => card.innerText.includes(arguments[0])) ?? null",
        name,
      ),
    (element) => element !== null,
    { what: `the card of ${name}` },
  );
  return found!;
}

// Clicks an element once it stands still: a screen that has just been entered still slides in.
async function clickSteady(driver: WebDriver, element: WebElement): Promise<void> {
  await steady(driver, element);
  await element.click();
}

// Opened with the pointer, as a person does, also right after an export: when the desktop's file
// chooser took the focus from a still open menu, WebKit left the menu's button at the
// pointer-events: none of an open menu, and neither a person's click nor WebDriver's ("element not
// interactable") reached it again.
async function cardMenu(driver: WebDriver, name: string, item: string): Promise<void> {
  const cardElement = await cardOf(driver, name);
  await clickSteady(driver, await cardElement.findElement({ css: "[title='More options']" }));
  const entry = await cardElement.findElement({ xpath: `.//button[normalize-space()='${item}']` });
  await waitUntil(() => entry.isDisplayed());
  await clickSteady(driver, entry);
}

// An image whose header claims 20000 × 20000 RGBA pixels: making its thumbnail fails.
function giantPng(card?: unknown): Uint8Array {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(20000, 0);
  header.writeUInt32BE(20000, 4);
  header.set([8, 6], 8);
  const text = card === undefined ? [] : [textChunk("chara", Buffer.from(JSON.stringify(card)).toString("base64"))];
  return pngFile([{ type: "IHDR", data: header }, ...text, ...imageChunks(2, 2).slice(1)]);
}

function packageOf(characters: { id: string; name: string; avatar: string }[]): Uint8Array {
  const entry = (value: unknown) => strToU8(JSON.stringify(value, null, 2));
  return zipSync({
    mimetype: strToU8("application/vnd.lumivox.rpkg"),
    "manifest.json": entry({ version: "1.0", exportedAt: "2025-01-02T03:04:05.678Z" }),
    ...Object.fromEntries(
      characters.map((character) => [
        `characters/${character.id}.json`,
        entry({ lastUpdate: 1, definition: "d", greetings: [], tagline: "", creatorNotes: null, ...character }),
      ]),
    ),
  });
}

const dataUrl = (png: Uint8Array) => `data:image/png;base64,${Buffer.from(png).toString("base64")}`;

const nyxRows = (driver: WebDriver) =>
  selectRows<{ avatar: string | null; greetings: string }>(
    driver,
    "SELECT avatar, greetings FROM characters WHERE name = 'Nyx the Mechanic'",
  );

describe("the library in the real program", () => {
  let program: Program;
  let files: string;
  beforeAll(async () => {
    files = mkdtempSync(join(tmpdir(), "lumivox-library-desktop-"));
    writeFileSync(join(files, "nyx.png"), cardPng(card, 96, 64));
    writeFileSync(join(files, "photo.png"), pngFile(imageChunks(1600, 1200)));
    // Camera photos are colour JPEGs; a greyscale JPEG decodes to grey pixels.
    execFileSync("convert", ["-size", "2000x1500", "gradient:#c04080-#4080c0", join(files, "photo.jpg")]);
    execFileSync("convert", ["-size", "300x200", "gradient:", join(files, "grey.jpg")]);
    writeFileSync(join(files, "notes.png"), "not an image at all");
    program = await startProgram({ seed: [], path: "/characters" });
  });
  afterAll(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
    rmSync(files, { recursive: true, force: true });
  });

  it("imports a PNG card, edits it with an avatar, exports, deletes and imports it again", async () => {
    const { driver } = program;
    await (await byCss(driver, "#button-slot input[type=file]")).sendKeys(join(files, "nyx.png"));
    await byText(driver, "Character imported");
    await byRole(driver, "img", "Nyx the Mechanic");

    await clickSteady(driver, await (await cardOf(driver, "Nyx the Mechanic")).findElement({ css: "a" }));
    await waitUntil(async () => (await currentPath(driver)).startsWith("/character/"));
    await (await byCss(driver, "form input[type=file]")).sendKeys(join(files, "photo.png"));
    await byCss(driver, "img[data-avatar-image][src^='data:image/webp']");
    await noNotifications(driver);
    await click(driver, "button", "Update", { exact: true });
    await waitUntil(async () => (await currentPath(driver)) === "/characters");
    const [stored] = await nyxRows(driver);
    expect(stored!.avatar).toMatch(/^data:image\/webp;base64,/);
    expect(JSON.parse(stored!.greetings)).toEqual(["Hand me that spanner?", "You again?"]);

    const target = join(files, "exported.rpkg");
    const before = toplevels();
    await cardMenu(driver, "Nyx the Mechanic", "Export");
    await answerChooser(before, target);
    await byText(driver, "Character exported");
    expect(existsSync(target)).toBe(true);

    await cardMenu(driver, "Nyx the Mechanic", "Delete");
    await clickSteady(driver, await byCss(driver, "dialog[open] [title='Confirm deletion']"));
    await waitUntil(async () => (await nyxRows(driver)).length === 0);

    const beforeImport = toplevels();
    await click(driver, "button", "Import Character");
    await answerChooser(beforeImport, target);
    await byRole(driver, "img", "Nyx the Mechanic");
    expect((await nyxRows(driver)).map((row) => row.avatar)).toEqual([stored!.avatar]);
  });

  it("creates a character with a photo as avatar after a greyscale one, and refuses a file that is no image", async () => {
    const { driver } = program;
    await open(driver, "/create-character");
    await (await byCss(driver, "input[name=name]")).sendKeys("Ada from a photo");
    await (await byCss(driver, "textarea[name=definition]")).sendKeys("Keeps the lights on.");
    const chooser = await byCss(driver, "form input[type=file]");
    await chooser.sendKeys(join(files, "notes.png"));
    await shownText(
      driver,
      "[data-testid=toasts] [role=alert]",
      "Image load error: The image format could not be determined",
    );
    expect(await driver.findElements({ css: "img[data-avatar-image]" })).toHaveLength(0);

    const avatarSize = async (): Promise<number[]> => {
      const avatar = await byCss(driver, "img[data-avatar-image][src^='data:image/webp']");
      return driver.executeScript<number[]>("return [arguments[0].naturalWidth, arguments[0].naturalHeight]", avatar);
    };
    await chooser.sendKeys(join(files, "grey.jpg"));
    await waitUntil(async () => (await avatarSize())[0] === 300);
    expect(await avatarSize()).toEqual([300, 200]);

    await chooser.sendKeys(join(files, "photo.jpg"));
    await waitUntil(async () => (await avatarSize())[0] === 1024);
    expect(await avatarSize()).toEqual([1024, 768]);
    await noNotifications(driver);
    await click(driver, "button", "Create", { exact: true });
    await waitUntil(async () => (await currentPath(driver)) === "/characters");
    const [row] = await selectRows<{ avatar: string }>(
      driver,
      "SELECT avatar FROM characters WHERE name = 'Ada from a photo'",
    );
    expect(row!.avatar).toMatch(/^data:image\/webp;base64,/);
    const thumbnail = await byRole(driver, "img", "Ada from a photo", { exact: true });
    await waitUntil(() => driver.executeScript<boolean>("return arguments[0].naturalWidth > 0", thumbnail));
    expect(
      await driver.executeScript<number[]>("return [arguments[0].naturalWidth, arguments[0].naturalHeight]", thumbnail),
    ).toEqual([512, 384]);
  });

  it("shows a card's character whose thumbnail failed, once, with the placeholder and what failed", async () => {
    const { driver } = program;
    await open(driver, "/characters");
    await noNotifications(driver);
    const giantCard = { data: { name: "Giant", description: "Too wide to draw.", first_mes: "Hello." } };
    writeFileSync(join(files, "giant.png"), giantPng(giantCard));
    await (await byCss(driver, "#button-slot input[type=file]")).sendKeys(join(files, "giant.png"));
    await shownText(
      driver,
      "[data-testid=toasts] [role=alert]",
      /^"Giant" was imported without a thumbnail: .*Memory limit exceeded$/,
    );
    await (await cardOf(driver, "Giant")).findElement({ css: "[data-avatar-placeholder]" });
    expect(await selectRows(driver, "SELECT name FROM characters WHERE name = 'Giant'")).toEqual([{ name: "Giant" }]);
  });

  it("imports every character of a package, keeping only embedded avatars, and says whose thumbnail failed", async () => {
    const { driver } = program;
    await open(driver, "/characters");
    await noNotifications(driver);
    const small = dataUrl(pngFile(imageChunks(40, 30)));
    const target = join(files, "mixed.rpkg");
    writeFileSync(
      target,
      packageOf([
        { id: "giant-pack-01", name: "Giant Pack", avatar: dataUrl(giantPng()) },
        { id: "beacon-0001", name: "Beacon", avatar: "https://127.0.0.1:9/pixel.png?who=me" },
        { id: "no-comma-01", name: "No Comma", avatar: "not an image" },
        { id: "fine-000001", name: "Fine", avatar: small },
      ]),
    );
    const before = toplevels();
    await click(driver, "button", "Import Character");
    await answerChooser(before, target);
    await shownText(
      driver,
      "[data-testid=toasts] [role=alert]",
      /^"Giant Pack" was imported without a thumbnail: .*Memory limit exceeded$/,
    );
    await (await cardOf(driver, "Giant Pack")).findElement({ css: "[data-avatar-placeholder]" });
    await (await cardOf(driver, "Beacon")).findElement({ css: "[data-avatar-placeholder]" });
    const fine = await byRole(driver, "img", "Fine", { exact: true });
    await waitUntil(() => driver.executeScript<boolean>("return arguments[0].naturalWidth > 0", fine));
    const rows = await selectRows<{ id: string; avatar: string | null }>(
      driver,
      "SELECT id, avatar FROM characters WHERE id IN ('giant-pack-01', 'beacon-0001', 'no-comma-01', 'fine-000001') ORDER BY id",
    );
    expect(rows).toEqual([
      { id: "beacon-0001", avatar: null },
      { id: "fine-000001", avatar: small },
      { id: "giant-pack-01", avatar: dataUrl(giantPng()) },
      { id: "no-comma-01", avatar: null },
    ]);
  });

  const loreRows = () =>
    selectRows<{ id: string; name: string; entries: string; last_update: number }>(
      program.driver,
      "SELECT * FROM lore ORDER BY rowid",
    );
  const loreEntries = (...names: string[]) =>
    JSON.stringify(names.map((name) => ({ id: `entry-${name}-01`, name, content: `About ${name}` })));
  // The lore list afresh with only these books, then `path`.
  async function loreShowing(path: string, ...books: [id: string, name: string, entries: string][]): Promise<void> {
    await runSql(program.driver, [
      ["DELETE FROM lore"],
      ...books.map(([id, name, entries]): Statement => [
        "INSERT INTO lore (id, last_update, name, entries) VALUES (?, 1, ?, ?)",
        [id, name, entries],
      ]),
    ]);
    await open(program.driver, path);
  }
  const shownBooks = () =>
    program.driver.executeScript<string[]>(
      "return [...document.querySelectorAll('[data-lore-id] a')].map((link) => link.innerText.replace(/\\s+/g, ' ').trim())",
    );
  const booksAre = (expected: string[]) =>
    waitForValue(shownBooks, (shown) => JSON.stringify(shown) === JSON.stringify(expected), { what: "the books" });
  async function bookMenu(id: string, item: string): Promise<void> {
    const book = await byCss(program.driver, `[data-lore-id='${id}']`);
    await clickSteady(program.driver, await book.findElement({ css: "[title='More options']" }));
    const entry = await book.findElement({ xpath: `.//button[normalize-space()='${item}']` });
    await waitUntil(() => entry.isDisplayed());
    await clickSteady(program.driver, entry);
  }
  const clickTitled = async (title: string) =>
    clickSteady(program.driver, await byCss(program.driver, `[title='${title}']`));
  it("creates a lore book: the new empty entry is refused until filled in", async () => {
    const { driver } = program;
    await loreShowing("/lore");
    await byText(driver, "No lorebooks");
    await click(driver, "link", "+ Create Lore");
    await waitForPath(driver, "/create-lore");
    await type(await byCss(driver, "input[name=name]"), "Places");
    await clickTitled("Create lore book");
    await byText(driver, "Name is required on lore entries");
    expect(await loreRows()).toEqual([]);
    await type(await byCss(driver, "input[name=entry-name]"), "Dock");
    await type(await byCss(driver, "[data-entry-content]"), "Bay 7 leaks.");
    await noNotifications(driver);
    await clickTitled("Create lore book");
    await byText(driver, "Lore created");
    await waitForPath(driver, "/lore");
    const [row] = await loreRows();
    expect(row!.name).toBe("Places");
    expect(JSON.parse(row!.entries)).toEqual([
      { id: expect.stringMatching(/^[0-9A-Za-z]{11}$/), name: "Dock", content: "Bay 7 leaks." },
    ]);
    await booksAre(["Places Entries: 1"]);
  });

  it("moves a lore entry and writes the new order", async () => {
    const { driver } = program;
    await loreShowing("/lore", ["places-0001", "Places", loreEntries("a", "b", "c")]);
    await (await byCss(driver, "[data-lore-id='places-0001'] a")).click();
    await waitUntil(async () => (await currentPath(driver)) === "/lore/places-0001");
    const down = await byCss(driver, "[title='Move entry down']");
    await down.click();
    await noNotifications(driver);
    await click(driver, "button", "Update", { exact: true });
    await byText(driver, "Lore updated");
    const [book] = await selectRows<{ entries: string }>(driver, "SELECT entries FROM lore");
    expect(JSON.parse(book!.entries).map((entry: { name: string }) => entry.name)).toEqual(["b", "a", "c"]);
  });

  it("duplicates a lore book with the same entry ids under the name (Copy)", async () => {
    await loreShowing("/lore", ["places-0001", "Places", loreEntries("a")]);
    await bookMenu("places-0001", "Duplicate");
    await booksAre(["Places Entries: 1", "Places (Copy) Entries: 1"]);
    const [original, copy] = await loreRows();
    expect(copy!.id).not.toBe(original!.id);
    expect(copy!.entries).toBe(original!.entries);
  });

  it("exports a lore book under its name, imports the package, and fails the second import at its first book", async () => {
    const { driver } = program;
    await loreShowing(
      "/lore",
      ["places-0001", "Places", loreEntries("a")],
      ["people-0001", "People", loreEntries("b")],
    );
    await bookMenu("places-0001", "Export");
    await answerSaveDialogIn(files);
    await byText(driver, "Lorebook exported");
    const target = join(files, "places.rpkg");
    expect(existsSync(target)).toBe(true);
    const exported = await loreRows();

    await runSql(driver, [["DELETE FROM lore WHERE id = 'places-0001'"]]);
    await noNotifications(driver);
    await click(driver, "button", "Import Lore");
    await answerFileDialog("open", target);
    await byText(driver, "Imported 1 lorebook(s)");
    await booksAre(["People Entries: 1", "Places Entries: 1"]);
    expect((await loreRows()).find((row) => row.id === "places-0001")).toEqual(exported[0]);

    await noNotifications(driver);
    await click(driver, "button", "Import Lore");
    await answerFileDialog("open", target);
    await shownText(driver, "[data-testid=toasts] [role=alert]", /UNIQUE constraint failed/);
    expect(await loreRows()).toHaveLength(2);
  });

  it("deletes a lore book after confirmation", async () => {
    const { driver } = program;
    await loreShowing("/lore", ["places-0001", "Places", loreEntries("a")]);
    await bookMenu("places-0001", "Delete");
    await byText(driver, "Are you sure you want to delete this lorebook? This action cannot be undone.");
    await clickSteady(driver, await byCss(driver, "dialog[open] [title='Confirm deletion']"));
    await byText(driver, "No lorebooks");
    expect(await loreRows()).toEqual([]);
  });

  it("shows the store's failure for an unknown lore book and no form", async () => {
    const { driver } = program;
    await loreShowing("/lore/missing-01");
    await byText(driver, "Lore not found");
    expect(await driver.findElements({ css: "input[name=name]" })).toHaveLength(0);
  });
});
