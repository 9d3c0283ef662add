// The character and lore screens' main flows in the real program: PNG card import, editing with
// an avatar, package export and import through the desktop's own file chooser, delete; lore books
// made, edited, duplicated, exported, imported and deleted.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { strToU8, zipSync } from "fflate";
import type { WebDriver, WebElement } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { inject } from "vitest";
import { unpackPackage } from "../../page/library/package";
import { cardPng, imageChunks, pngFile, textChunk } from "../../page/library/testing/png-fixture";
import {
  answerFileDialog,
  answerSaveDialogIn,
  byCss,
  byRole,
  byText,
  cancelFileDialog,
  choose,
  click,
  currentPath,
  Key,
  open,
  press,
  propertyAt,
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
  waitUntilGone,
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

// A card with more of its fields: a personality and this program's tagline.
const taggedCard = {
  ...card,
  data: { ...card.data, personality: "dry", extensions: { lumivox: { tagline: "Sharp-tongued" } } },
};
const taggedPng = cardPng(taggedCard, 96, 64);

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
  await waitUntilGone(driver, "[data-testid=toasts] [role=alert]", { what: "the notifications to go" });
}

// The greeting box is empty once a greeting has been added and shown.
async function emptyGreetingShown(driver: WebDriver): Promise<void> {
  await waitForValue(
    () => propertyAt<string>(driver, "[data-greeting]", "innerText"),
    (text) => text !== null && text.trim() === "",
    { what: "the new empty greeting" },
  );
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

interface CharacterRow {
  id: string;
  name: string;
  definition: string;
  greetings: string;
  tagline: string;
  creator_notes: string | null;
  avatar: string | null;
  last_update: number;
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
    writeFileSync(join(files, "tagged.png"), taggedPng);
    writeFileSync(join(files, "plain.png"), pngFile(imageChunks(4, 4)));
    writeFileSync(join(files, "card.jpg"), cardPng(taggedCard));
    writeFileSync(join(files, "nameless.png"), cardPng({ data: { ...taggedCard.data, name: "" } }));
    program = await startProgram({ seed: [], path: "/characters" });
  });
  afterAll(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
    rmSync(files, { recursive: true, force: true });
  });

  it("imports a PNG card, edits it with an avatar, exports it under its name, deletes and imports it again, once", async () => {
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

    const [exported] = await selectRows<CharacterRow>(
      driver,
      "SELECT * FROM characters WHERE name = 'Nyx the Mechanic'",
    );
    await cardMenu(driver, "Nyx the Mechanic", "Export");
    await answerSaveDialogIn(files);
    await byText(driver, "Character exported");
    // Saved under the name the chooser suggested.
    const target = join(files, "nyx_the_mechanic.rpkg");
    const contents = unpackPackage(new Uint8Array(readFileSync(target)));
    expect(contents.characters.map((c) => [c.id, c.name, c.avatar])).toEqual([
      [exported!.id, exported!.name, exported!.avatar],
    ]);

    await cardMenu(driver, "Nyx the Mechanic", "Delete");
    await clickSteady(driver, await byCss(driver, "dialog[open] [title='Confirm deletion']"));
    await waitUntil(async () => (await nyxRows(driver)).length === 0);

    await noNotifications(driver);
    await click(driver, "button", "Import Character");
    await answerFileDialog("open", target);
    await byRole(driver, "img", "Nyx the Mechanic");
    expect(await selectRows<CharacterRow>(driver, "SELECT * FROM characters WHERE name = 'Nyx the Mechanic'")).toEqual([
      exported,
    ]);
    expect(await thumbnailOf(exported!.id)).toEqual(webpThumbnail);

    // The same package again: its character is there already.
    await noNotifications(driver);
    await click(driver, "button", "Import Character");
    await answerFileDialog("open", target);
    await shownText(driver, "[data-testid=toasts] [role=alert]", /UNIQUE constraint failed/);
    expect(await nyxRows(driver)).toHaveLength(1);
    rmSync(target);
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

    // Found and measured in one script, so that no element found by one call is read by the next.
    const avatarSize = () =>
      driver.executeScript<number[] | null>(
        "const avatar = document.querySelector(\"img[data-avatar-image][src^='data:image/webp']\"); return avatar ? [avatar.naturalWidth, avatar.naturalHeight] : null",
      );
    await chooser.sendKeys(join(files, "grey.jpg"));
    await waitUntil(async () => (await avatarSize())?.[0] === 300);
    expect(await avatarSize()).toEqual([300, 200]);

    await chooser.sendKeys(join(files, "photo.jpg"));
    await waitUntil(async () => (await avatarSize())?.[0] === 1024);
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

  const clickTitle = async (title: string) =>
    clickSteady(program.driver, await byCss(program.driver, `[title='${title}']`));
  const characterRows = () => selectRows<CharacterRow>(program.driver, "SELECT * FROM characters ORDER BY rowid");
  // The character list with no characters, reached from the menu: a fresh page load would make
  // the default user character again in an empty table.
  async function charactersShowing(path: "/characters" | "/create-character"): Promise<void> {
    await open(program.driver, "/about");
    // The first screen waits for the start-up, which makes that character in an empty table.
    await shownText(program.driver, "header h1", "About");
    await runSql(program.driver, [["DELETE FROM characters"]]);
    await click(program.driver, "link", "Characters", { exact: true });
    await waitForPath(program.driver, "/characters");
    if (path === "/create-character") {
      await clickTitle("Create a new character");
      await waitForPath(program.driver, path);
    }
  }
  const shownNames = () =>
    program.driver.executeScript<string[]>(
      "return [...document.querySelectorAll('[data-character-id] h2')].map((name) => name.innerText)",
    );
  const namesAre = (expected: string[]) =>
    waitForValue(shownNames, (shown) => JSON.stringify(shown) === JSON.stringify(expected), { what: "the names" });
  const noCharacters = () =>
    waitUntil(
      async () =>
        (await program.driver.executeScript<string>("return document.querySelector('#main').innerText")).includes(
          "no characters",
        ),
      { what: "the empty list" },
    );
  // The media type and first bytes of a character's cached thumbnail, or null when there is none.
  const thumbnailOf = (id: string) =>
    program.driver.executeAsyncScript<{ type: string; riff: string } | null>(
      `const [key, done] = arguments;
      const open = indexedDB.open("cache", 1);
      open.onerror = () => done({ type: "error", riff: String(open.error) });
      open.onsuccess = () => {
        const request = open.result.transaction("thumbnails").objectStore("thumbnails").get(key);
        request.onsuccess = async () => {
          const blob = request.result;
          open.result.close();
          if (!blob) return done(null);
          const head = new Uint8Array(await blob.slice(8, 12).arrayBuffer());
          done({ type: blob.type, riff: String.fromCharCode(...head) });
        };
      };`,
      `${id}_512`,
    );
  const webpThumbnail = { type: "image/webp", riff: "WEBP" };
  const chooseCard = async (file: string) =>
    (await byCss(program.driver, "#button-slot input[type=file]")).sendKeys(join(files, file));
  const importTagged = async (): Promise<CharacterRow> => {
    await chooseCard("tagged.png");
    await byText(program.driver, "Character imported");
    const [row] = await characterRows();
    return row!;
  };
  // Replaces a field's text as a person does: select all, then type over it.
  const retype = async (element: WebElement, text: string) => {
    await clickSteady(program.driver, element);
    await press(program.driver, Key.CONTROL, "a");
    await element.sendKeys(text);
  };

  it("imports a PNG card with its name, greetings, tagline and the file as avatar", async () => {
    const { driver } = program;
    await charactersShowing("/characters");
    await noCharacters();
    const row = await importTagged();
    expect(row).toMatchObject({
      name: "Nyx the Mechanic",
      definition: "Keeps a freighter running.",
      greetings: JSON.stringify(["Hand me that spanner?", "You again?"]),
      tagline: "Sharp-tongued",
      creator_notes: null,
      avatar: dataUrl(taggedPng),
    });
    expect(await thumbnailOf(row.id)).toEqual(webpThumbnail);
    await namesAre(["Nyx the Mechanic"]);
    const shown = await byCss(driver, `[data-character-id='${row.id}']`);
    expect(await (await shown.findElement({ css: "img" })).getAttribute("alt")).toBe("Nyx the Mechanic");
    expect(await driver.executeScript<string>("return arguments[0].innerText", shown)).toContain("Sharp-tongued");
  });

  it.each([
    ["a PNG without a card", "plain.png", "No character data found in PNG"],
    ["a file of another type", "card.jpg", "Can only import characters from PNG files"],
    ["a card whose name is empty", "nameless.png", "Name is required"],
  ])("writes nothing for %s", async (_name, file, message) => {
    await charactersShowing("/characters");
    await chooseCard(file);
    await shownText(program.driver, "[data-testid=toasts] [role=alert]", message);
    expect(await characterRows()).toEqual([]);
  });

  it("deletes a character after confirmation and keeps its thumbnail", async () => {
    const { driver } = program;
    await charactersShowing("/characters");
    const row = await importTagged();
    await cardMenu(driver, "Nyx the Mechanic", "Delete");
    await byText(
      driver,
      "Are you sure you want to delete this character? This will break any existing chats with this character.",
    );
    await clickSteady(driver, await byCss(driver, "dialog[open] [title='Confirm deletion']"));
    await noCharacters();
    expect(await characterRows()).toEqual([]);
    expect(await thumbnailOf(row.id)).not.toBeNull();
  });

  it("creates a character with greetings moved between and removed, and a large avatar fitted within 1024 pixels", async () => {
    const { driver } = program;
    await charactersShowing("/create-character");
    await type(await byCss(driver, "input[name=name]"), "Ada");
    await type(await byCss(driver, "textarea[name=definition]"), "A guide for {{user}}.");
    for (const text of ["First hello", "Second hello", "Third hello"]) {
      await clickTitle("Add greeting");
      await emptyGreetingShown(driver);
      await type(await byCss(driver, "[data-greeting]"), text);
    }
    await shownText(driver, "[data-greeting-counter]", "3 / 3");
    await clickTitle("Remove this greeting");
    await shownText(driver, "[data-greeting-counter]", "2 / 2");
    await shownText(driver, "[data-greeting]", "Second hello");
    await clickTitle("Next greeting");
    await shownText(driver, "[data-greeting]", "First hello");

    await (await byCss(driver, "form input[type=file]")).sendKeys(join(files, "photo.png"));
    const avatar = await byCss(driver, "img[data-avatar-image]");
    await waitUntil(() => driver.executeScript<boolean>("return arguments[0].naturalWidth > 0", avatar));
    expect(
      await driver.executeScript<unknown[]>(
        "return [arguments[0].naturalWidth, arguments[0].naturalHeight, arguments[0].alt]",
        avatar,
      ),
    ).toEqual([1024, 768, "Ada avatar"]);
    await noNotifications(driver);
    await clickTitle("Create character");
    await byText(driver, "Character created");
    await waitForPath(driver, "/characters");
    const [row] = await characterRows();
    expect(row).toMatchObject({ name: "Ada", greetings: JSON.stringify(["First hello", "Second hello"]), tagline: "" });
    expect(row!.avatar).toMatch(/^data:image\/webp;base64,UklGR/);
    expect(await thumbnailOf(row!.id)).toEqual(webpThumbnail);
  });

  it.each([
    ["an unclosed if in the definition", "{% if x %}never closed", ["fine"], "Definition contains a templating error"],
    ["an unclosed output in greeting 2", "fine", ["fine", "{{ x"], "Greeting 2 contains a templating error"],
  ])("writes nothing for %s", async (_name, definition, greetings, message) => {
    const { driver } = program;
    await runSql(driver, [
      ["DELETE FROM characters"],
      [
        "INSERT INTO characters (id, last_update, name, definition, greetings, tagline) VALUES ('tmpl-0001', 1, 'T', 'ok', '[]', '')",
      ],
    ]);
    await open(driver, "/character/tmpl-0001");
    await waitForValue(
      () => propertyAt<string>(driver, "textarea[name=definition]", "value"),
      (shown) => shown === "ok",
      { what: "the stored definition" },
    );
    await retype(await byCss(driver, "textarea[name=definition]"), definition);
    for (const text of greetings) {
      await clickTitle("Add greeting");
      await emptyGreetingShown(driver);
      await type(await byCss(driver, "[data-greeting]"), text);
    }
    await noNotifications(driver);
    await clickTitle("Save character changes");
    await shownText(driver, "[data-testid=toasts] [role=alert]", message);
    expect((await characterRows())[0]).toMatchObject({ definition: "ok", greetings: "[]", last_update: 1 });
  });

  it("updates with the creator notes kept, and removing the avatar deletes the thumbnail", async () => {
    const { driver } = program;
    await charactersShowing("/characters");
    const imported = await importTagged();
    await runSql(driver, [["UPDATE characters SET creator_notes = 'kept as it was' WHERE id = ?", [imported.id]]]);
    await clickSteady(driver, await (await cardOf(driver, "Nyx the Mechanic")).findElement({ css: "a" }));
    await waitForPath(driver, `/character/${imported.id}`);

    await clickSteady(driver, await byCss(driver, "[data-avatar-image]"));
    const viewerImage = await byCss(driver, "[data-image-viewer] img");
    await clickSteady(driver, viewerImage);
    expect(await (await byCss(driver, "[data-image-viewer]")).isDisplayed()).toBe(true);
    await clickTitle("Close image viewer");
    await waitUntilGone(driver, "[data-image-viewer]", { what: "the viewer to close" });

    await clickTitle("Remove avatar image");
    await byCss(driver, "[data-avatar-placeholder]");
    await retype(await byCss(driver, "input[name=name]"), "Nyx Renamed");
    await noNotifications(driver);
    await clickTitle("Save character changes");
    await waitForPath(driver, "/characters");
    const [updated] = await characterRows();
    expect(updated).toMatchObject({ name: "Nyx Renamed", avatar: null, creator_notes: "kept as it was" });
    expect(updated!.last_update).toBeGreaterThan(imported.last_update);
    expect(await thumbnailOf(imported.id)).toBeNull();
    await byCss(driver, `[data-character-id='${imported.id}'] [data-avatar-placeholder]`);
  });

  it("shows the store's failure for an unknown character and no form", async () => {
    const { driver } = program;
    await open(driver, "/character/missing-1");
    await byText(driver, "Character not found");
    expect(await driver.findElements({ css: "input[name=name]" })).toHaveLength(0);
  });

  it("filters by name and sorts three ways", async () => {
    const { driver } = program;
    await runSql(driver, [
      ["DELETE FROM characters"],
      ...[
        ["c-000001", 5, "Émile"],
        ["c-000002", 7, "ada"],
        ["c-000003", 5, "Zed Ada"],
      ].map(([id, time, name]): Statement => [
        "INSERT INTO characters (id, last_update, name, definition, greetings, tagline) VALUES (?, ?, ?, 'd', '[]', '')",
        [id!, time!, name!],
      ]),
    ]);
    await open(driver, "/characters");
    await namesAre(["ada", "Émile", "Zed Ada"]);
    await choose(driver, "Sort characters", "Name");
    await namesAre(["ada", "Émile", "Zed Ada"]);
    await choose(driver, "Sort characters", "Oldest Updated");
    await namesAre(["Émile", "Zed Ada", "ada"]);
    const search = await byCss(driver, "input[placeholder='Search by name']");
    await type(search, "ADA");
    await namesAre(["Zed Ada", "ada"]);
    await type(search, "nobody", { replace: true });
    await byText(driver, "no characters");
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

  it("saves a book without entries", async () => {
    const { driver } = program;
    await loreShowing("/create-lore");
    await type(await byCss(driver, "input[name=name]"), "Empty");
    await clickTitled("Delete this entry");
    await noNotifications(driver);
    await clickTitled("Create lore book");
    await byText(driver, "Lore created");
    await waitForValue(
      async () => (await loreRows()).map((row) => [row.name, row.entries]),
      (rows) => JSON.stringify(rows) === JSON.stringify([["Empty", "[]"]]),
      { what: "the stored book" },
    );
  });

  const entryNames = () =>
    program.driver.executeScript<string[]>(
      "return [...document.querySelectorAll('[data-lore-entry] input[name=entry-name]')].map((input) => input.value)",
    );
  const entryNamesAre = (expected: string[]) =>
    waitForValue(entryNames, (shown) => JSON.stringify(shown) === JSON.stringify(expected), { what: "the entries" });
  const allTitled = (title: string) => program.driver.findElements({ css: `[title='${title}']` });

  it("reorders, adds and deletes entries and writes them in their new order", async () => {
    const { driver } = program;
    await loreShowing("/lore", ["places-0001", "Places", loreEntries("a", "b", "c")]);
    await (await byCss(driver, "[data-lore-id='places-0001'] a")).click();
    await waitForPath(driver, "/lore/places-0001");
    await entryNamesAre(["a", "b", "c"]);
    expect(await (await allTitled("Move entry up"))[0]!.isEnabled()).toBe(false);
    expect(await (await allTitled("Move entry down"))[2]!.isEnabled()).toBe(false);
    await clickSteady(driver, (await allTitled("Move entry down"))[0]!);
    await entryNamesAre(["b", "a", "c"]);
    await clickSteady(driver, (await allTitled("Move entry up"))[2]!);
    await entryNamesAre(["b", "c", "a"]);
    await clickSteady(driver, (await allTitled("Delete this entry"))[1]!);
    await entryNamesAre(["b", "a"]);
    await clickTitled("Add a new lore entry");
    await entryNamesAre(["b", "a", ""]);
    const names = await driver.findElements({ css: "input[name=entry-name]" });
    await type(names[2]!, "d");
    const contents = await driver.findElements({ css: "[data-entry-content]" });
    await type(contents[2]!, "About d");
    await noNotifications(driver);
    await clickTitled("Save lore book changes");
    await byText(driver, "Lore updated");
    await waitForPath(driver, "/lore");
    const [row] = await loreRows();
    expect(JSON.parse(row!.entries).map((entry: { name: string }) => entry.name)).toEqual(["b", "a", "d"]);
    expect(row!.last_update).toBeGreaterThan(1);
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

  // Last: on the virtual screen, with no window manager, the window does not get the focus back
  // from a cancelled chooser, and the cards' menus, which open on focus, stay shut after it.
  it("writes no file and says nothing when the export's chooser is cancelled", async () => {
    const { driver } = program;
    await charactersShowing("/characters");
    await importTagged();
    await noNotifications(driver);
    await cardMenu(driver, "Nyx the Mechanic", "Export");
    await cancelFileDialog();
    expect(existsSync(join(files, "nyx_the_mechanic.rpkg"))).toBe(false);
    expect(
      await driver.executeScript<string>("return document.querySelector('[data-testid=toasts]').innerText"),
    ).not.toContain("exported");
  });
});
