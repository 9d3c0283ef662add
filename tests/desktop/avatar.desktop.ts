// A character's avatar reaches the screen as a thumbnail that the real process_image made,
// called over the scheme bridge and kept in the web view's IndexedDB.
import { execFileSync } from "node:child_process";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { byCss, byRole, click, removeFolders, shownText, startProgram, waitForPath, type Program } from "./kit";

// A 40 × 30 PNG drawn by ImageMagick.
const png = execFileSync("convert", ["-size", "40x30", "xc:#c04080", "png:-"]);
const avatar = `data:image/png;base64,${png.toString("base64")}`;

describe("avatars", () => {
  let program: Program;
  beforeAll(async () => {
    program = await startProgram({
      seed: [
        [
          "INSERT INTO characters (id, last_update, name, definition, greetings, tagline, avatar) VALUES ('painted', 1, 'Painted One', 'd', '[]', '', ?)",
          [avatar],
        ],
        [
          "INSERT INTO chats (id, last_update, name, user_character, characters, lore, create_date, messages, archived, total_tokens) VALUES ('chat-1', 1, '', 'u', '[\"painted\"]', '[]', 1, '[]', 0, 0)",
        ],
      ],
      path: "/chats",
    });
  });
  afterAll(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
  });

  it("shows the placeholder until the cache holds a thumbnail, then the WebP thumbnail made from the avatar", async () => {
    const { driver } = program;
    await byCss(driver, "[data-chat-id=chat-1] [data-avatar-placeholder]");

    await click(driver, "link", "Settings", { exact: true });
    await click(driver, "button", "Regenerate Thumbnail Cache");
    await shownText(driver, "[data-testid=toasts] [role=alert]", "Thumbnail cache cleared");
    await click(driver, "link", "Chats", { exact: true });
    await waitForPath(driver, "/chats");

    const image = await byRole(driver, "img", "Painted One", { exact: true });
    const shown = await driver.executeAsyncScript<{ src: string; width: number; type: string; tag: string }>(
      `const [image, done] = arguments;
      const loaded = image.complete ? Promise.resolve() : new Promise((ready) => image.addEventListener("load", ready, { once: true }));
      loaded
        .then(() => fetch(image.src))
        .then((response) => response.blob())
        .then(async (blob) => {
          const bytes = new Uint8Array(await blob.arrayBuffer());
          done({ src: image.src, width: image.naturalWidth, type: blob.type, tag: String.fromCharCode(...bytes.slice(8, 12)) });
        });`,
      image,
    );
    expect(shown.src).toMatch(/^blob:lumivox-app:\/\/localhost\//);
    expect(shown).toMatchObject({ type: "image/webp", tag: "WEBP" });
    expect(shown.width).toBeGreaterThan(0);
  });
});
