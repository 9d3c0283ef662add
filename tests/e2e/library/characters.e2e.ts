// The character list and editor in Chromium against the harness: real SQL, files, dialogs,
// process_image and IndexedDB.
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { unpackPackage } from "../../../page/library/package";
import { cardPng, imageChunks, pngFile } from "../../../page/library/testing/png-fixture";
import { answerNextDialog, shownDialogs } from "../../../page/testing/desktop";
import { openSession, type Session } from "../browser";
import { load, push, sql } from "../frame/library";
import { notified, selectRows, thumbnailOf } from "./screens";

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

const card = {
  spec: "chara_card_v2",
  spec_version: "2.0",
  data: {
    name: "Nyx the Mechanic",
    description: "Keeps a freighter running.",
    personality: "dry",
    first_mes: "Hand me that spanner?",
    alternate_greetings: ["You again?"],
    extensions: { lumivox: { tagline: "Sharp-tongued" } },
  },
};

describe("the character screens", () => {
  let session: Session;
  let documents: string;
  beforeAll(async () => {
    session = await openSession({ path: "/characters", width: 1280, height: 800 });
    documents = join(session.harness.dataRoot, "home", "Documents");
    mkdirSync(documents, { recursive: true });
  });
  afterAll(async () => {
    await session?.close();
  });

  const page = () => session.page;
  const rows = () => selectRows<CharacterRow>(page(), "SELECT * FROM characters ORDER BY rowid");
  const cardOf = (id: string) => page().locator(`[data-character-id="${id}"]`);
  const shownNames = () => page().locator("[data-character-id] h2").allInnerTexts();
  async function menu(id: string, item: string): Promise<void> {
    await cardOf(id).getByTitle("More options").click();
    await cardOf(id).getByRole("button", { name: item, exact: true }).click();
  }
  async function chooseCard(name: string, mimeType: string, bytes: Uint8Array): Promise<void> {
    await page()
      .locator("#button-slot input[type=file]")
      .setInputFiles({ name, mimeType, buffer: Buffer.from(bytes) });
  }
  // Start-up makes a default user character in an empty table, so empty it after the load.
  async function fresh(path = "/characters"): Promise<void> {
    await load(session, "/about");
    await sql(page(), "DELETE FROM characters");
    if (path !== "/about") await push(page(), path);
  }

  it("imports a PNG card with its name, greetings, tagline and the file as avatar", async () => {
    await fresh();
    await page().getByText("no characters").waitFor();
    const png = cardPng(card, 96, 64);
    await chooseCard("nyx.png", "image/png", png);
    await notified(page(), "Character imported");
    const [row] = await rows();
    expect(row).toMatchObject({
      name: "Nyx the Mechanic",
      definition: "Keeps a freighter running.",
      greetings: JSON.stringify(["Hand me that spanner?", "You again?"]),
      tagline: "Sharp-tongued",
      creator_notes: null,
      avatar: `data:image/png;base64,${Buffer.from(png).toString("base64")}`,
    });
    expect(await thumbnailOf(page(), row!.id)).toEqual({ type: "image/webp", riff: "WEBP" });
    await expect.poll(shownNames).toEqual(["Nyx the Mechanic"]);
    expect(await cardOf(row!.id).locator("img").getAttribute("alt")).toBe("Nyx the Mechanic");
    expect(await cardOf(row!.id).innerText()).toContain("Sharp-tongued");
  });

  it.each([
    [
      "a PNG without a card",
      "plain.png",
      "image/png",
      () => pngFile(imageChunks(4, 4)),
      "No character data found in PNG",
    ],
    [
      "a file of another type",
      "photo.jpg",
      "image/jpeg",
      () => cardPng(card),
      "Can only import characters from PNG files",
    ],
    [
      "a card whose name is empty",
      "empty.png",
      "image/png",
      () => cardPng({ data: { ...card.data, name: "" } }),
      "Name is required",
    ],
  ])("writes nothing for %s", async (_name, file, type, bytes, message) => {
    await fresh();
    await chooseCard(file, type, bytes());
    await notified(page(), message);
    expect(await rows()).toEqual([]);
  });

  it("exports a character to the chosen file and imports the package back", async () => {
    await fresh();
    await chooseCard("nyx.png", "image/png", cardPng(card));
    await notified(page(), "Character imported");
    const [original] = await rows();
    const target = join(documents, "exported.rpkg");
    await answerNextDialog(session.harness, [target]);
    await menu(original!.id, "Export");
    await notified(page(), "Character exported");
    expect((await shownDialogs(session.harness)).at(-1)).toMatchObject({
      kind: "save",
      defaultPath: "nyx_the_mechanic.rpkg",
    });
    const contents = unpackPackage(new Uint8Array(readFileSync(target)));
    expect(contents.characters.map((c) => [c.id, c.name, c.avatar])).toEqual([
      [original!.id, original!.name, original!.avatar],
    ]);

    await sql(page(), "DELETE FROM characters");
    await answerNextDialog(session.harness, [target]);
    await page().getByRole("button", { name: "Import Character" }).click();
    await notified(page(), "Character imported");
    await expect.poll(shownNames).toEqual(["Nyx the Mechanic"]);
    expect(await rows()).toEqual([original]);
    expect(await thumbnailOf(page(), original!.id)).toEqual({ type: "image/webp", riff: "WEBP" });

    await answerNextDialog(session.harness, [target]);
    await page().getByRole("button", { name: "Import Character" }).click();
    await notified(page(), "UNIQUE constraint failed");
    expect(await rows()).toHaveLength(1);
  });

  it("shows nothing when the export dialog is cancelled", async () => {
    await fresh();
    await chooseCard("nyx.png", "image/png", cardPng(card));
    await notified(page(), "Character imported");
    const [row] = await rows();
    await answerNextDialog(session.harness, []);
    await menu(row!.id, "Export");
    await expect
      .poll(() => shownDialogs(session.harness).then((all) => all.at(-1)?.defaultPath))
      .toBe("nyx_the_mechanic.rpkg");
    expect(existsSync(join(documents, "nyx_the_mechanic.rpkg"))).toBe(false);
    expect(await page().locator("[data-testid=toasts] [role=alert]", { hasText: "exported" }).count()).toBe(0);
  });

  it("deletes a character after confirmation and keeps its thumbnail", async () => {
    await fresh();
    await chooseCard("nyx.png", "image/png", cardPng(card));
    await notified(page(), "Character imported");
    const [row] = await rows();
    await menu(row!.id, "Delete");
    await page()
      .getByText(
        "Are you sure you want to delete this character? This will break any existing chats with this character.",
      )
      .waitFor();
    await page().getByTitle("Confirm deletion").click();
    await page().getByText("no characters").waitFor();
    expect(await rows()).toEqual([]);
    expect(await thumbnailOf(page(), row!.id)).not.toBeNull();
  });

  it("filters by name and sorts three ways", async () => {
    await fresh("/about");
    for (const [id, name, time] of [
      ["c-000001", "Émile", 5],
      ["c-000002", "ada", 7],
      ["c-000003", "Zed Ada", 5],
    ] as const)
      await sql(
        page(),
        "INSERT INTO characters (id, last_update, name, definition, greetings, tagline) VALUES (?, ?, ?, 'd', '[]', '')",
        [id, time, name],
      );
    await push(page(), "/characters");
    await expect.poll(shownNames).toEqual(["ada", "Émile", "Zed Ada"]);
    await page().locator("select").selectOption("name");
    await expect.poll(shownNames).toEqual(["ada", "Émile", "Zed Ada"]);
    await page().locator("select").selectOption("oldest-update");
    await expect.poll(shownNames).toEqual(["Émile", "Zed Ada", "ada"]);
    await page().getByPlaceholder("Search by name").fill("ADA");
    await expect.poll(shownNames).toEqual(["Zed Ada", "ada"]);
    await page().getByPlaceholder("Search by name").fill("nobody");
    await page().getByText("no characters").waitFor();
  });

  it("creates a character with greetings and an avatar fitted within 1024 pixels", async () => {
    await fresh("/create-character");
    await page().locator("input[name=name]").fill("Ada");
    await page().locator("textarea[name=definition]").fill("A guide for {{user}}.");
    for (const text of ["First hello", "Second hello", "Third hello"]) {
      await page().getByTitle("Add greeting").click();
      await page().locator("[data-greeting]").fill(text);
    }
    expect(await page().locator("[data-greeting-counter]").innerText()).toBe("3 / 3");
    await page().getByTitle("Remove this greeting").click();
    expect(await page().locator("[data-greeting-counter]").innerText()).toBe("2 / 2");
    expect(await page().locator("[data-greeting]").innerText()).toBe("Second hello");
    await page().getByTitle("Next greeting").click();
    expect(await page().locator("[data-greeting]").innerText()).toBe("First hello");

    await page()
      .locator("input[type=file]")
      .setInputFiles({ name: "big.png", mimeType: "image/png", buffer: Buffer.from(pngFile(imageChunks(1600, 1200))) });
    const avatar = page().locator("[data-avatar-image]");
    await avatar.waitFor();
    expect(await avatar.evaluate((img: HTMLImageElement) => [img.naturalWidth, img.naturalHeight, img.alt])).toEqual([
      1024,
      768,
      "Ada avatar",
    ]);
    await page().getByTitle("Create character").click();
    await notified(page(), "Character created");
    await page().waitForURL((url) => url.pathname === "/characters");
    const [row] = await rows();
    expect(row).toMatchObject({ name: "Ada", greetings: JSON.stringify(["First hello", "Second hello"]), tagline: "" });
    expect(row!.avatar).toMatch(/^data:image\/webp;base64,UklGR/);
    expect(await thumbnailOf(page(), row!.id)).toEqual({ type: "image/webp", riff: "WEBP" });
  });

  it.each([
    ["an unclosed if in the definition", "{% if x %}never closed", ["fine"], "Definition contains a templating error"],
    ["an unclosed output in greeting 2", "fine", ["fine", "{{ x"], "Greeting 2 contains a templating error"],
  ])("writes nothing for %s", async (_name, definition, greetings, message) => {
    await fresh("/about");
    await sql(
      page(),
      "INSERT INTO characters (id, last_update, name, definition, greetings, tagline) VALUES ('tmpl-0001', 1, 'T', 'ok', '[]', '')",
    );
    await push(page(), "/character/tmpl-0001");
    await page().locator("textarea[name=definition]").fill(definition);
    for (const text of greetings) {
      await page().getByTitle("Add greeting").click();
      await page().locator("[data-greeting]").fill(text);
    }
    await page().getByTitle("Save character changes").click();
    await notified(page(), message);
    expect((await rows())[0]).toMatchObject({ definition: "ok", greetings: "[]", last_update: 1 });
  });

  it("updates with the creator notes kept, and removing the avatar deletes the thumbnail", async () => {
    await fresh();
    await chooseCard("nyx.png", "image/png", cardPng(card));
    await notified(page(), "Character imported");
    const [imported] = await rows();
    await sql(page(), "UPDATE characters SET creator_notes = 'kept as it was' WHERE id = ?", [imported!.id]);
    await cardOf(imported!.id).locator("a").click();
    await page().waitForURL((url) => url.pathname === `/character/${imported!.id}`);

    await page().locator("[data-avatar-image]").click();
    const viewer = page().locator("[data-image-viewer]");
    await viewer.locator("img").click();
    expect(await viewer.isVisible()).toBe(true);
    await page().getByTitle("Close image viewer").click();
    await viewer.waitFor({ state: "detached" });

    await page().getByTitle("Remove avatar image").click();
    await page().locator("[data-avatar-placeholder]").waitFor();
    await page().locator("input[name=name]").fill("Nyx Renamed");
    await page().getByTitle("Save character changes").click();
    await page().waitForURL((url) => url.pathname === "/characters");
    const [updated] = await rows();
    expect(updated).toMatchObject({ name: "Nyx Renamed", avatar: null, creator_notes: "kept as it was" });
    expect(updated!.last_update).toBeGreaterThan(imported!.last_update);
    expect(await thumbnailOf(page(), imported!.id)).toBeNull();
    await cardOf(imported!.id).locator("[data-avatar-placeholder]").waitFor();
  });

  it("shows the store's failure for an unknown character and no form", async () => {
    await fresh("/about");
    await push(page(), "/character/missing-1");
    await notified(page(), "Character not found");
    expect(await page().locator("input[name=name]").count()).toBe(0);
  });
});
