import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { openSession, type Session } from "../browser";
import { load, setStoreField } from "./library";

function colours(session: Session) {
  return session.page.evaluate(() => {
    const root = getComputedStyle(document.documentElement);
    return {
      theme: document.documentElement.getAttribute("data-theme"),
      background: getComputedStyle(document.body).backgroundColor,
      text: getComputedStyle(document.body).color,
      msg: root.getPropertyValue("--msg").trim(),
      quote: root.getPropertyValue("--quote").trim(),
      baseContent: root.getPropertyValue("--color-base-content").trim(),
      primary: root.getPropertyValue("--color-primary").trim(),
    };
  });
}

describe("colour themes", () => {
  let session: Session;
  beforeAll(async () => {
    session = await openSession({ path: "/about" });
  });
  afterAll(async () => {
    await session?.close();
  });

  it("starts in cyber and applies a changed theme at once, storing it", async () => {
    await load(session, "/about");
    const cyber = await colours(session);
    expect(cyber).toMatchObject({ theme: "cyber", msg: "#fff", quote: "oklch(79% .17 70)" });
    expect(cyber.primary).toBe("oklch(45.17% .0852 261.91)");

    await setStoreField(session.page, "settings", "theme", "winter");
    await expect.poll(async () => (await colours(session)).theme).toBe("winter");
    const winter = await colours(session);
    expect(winter.background).not.toBe(cyber.background);
    expect(winter).toMatchObject({ msg: "#000", quote: "oklch(79% .17 70.66)" });
    expect(JSON.parse((await session.page.evaluate(() => localStorage.getItem("settings"))) ?? "{}")).toMatchObject({
      theme: "winter",
    });

    await setStoreField(session.page, "settings", "theme", "dracula");
    await expect.poll(async () => (await colours(session)).theme).toBe("dracula");
    const dracula = await colours(session);
    expect(dracula.msg).toBe(dracula.baseContent);
    expect(dracula.quote).toBe(dracula.primary);
  });

  it.each([["dark"], ["forest"], ["dracula"], ["winter"], ["pastel"]])("%s has colours of its own", async (theme) => {
    await session.page.evaluate((theme) => localStorage.setItem("settings", JSON.stringify({ theme })), theme);
    await load(session, "/about");
    const shown = await colours(session);
    await session.page.evaluate(() => localStorage.setItem("settings", JSON.stringify({ theme: "cyber" })));
    await load(session, "/about");
    expect(shown.theme).toBe(theme);
    expect(shown.primary).not.toBe((await colours(session)).primary);
  });

  it("shows cyber for a stored theme that no theme defines", async () => {
    await session.page.evaluate(() => localStorage.setItem("settings", JSON.stringify({ theme: "no-such-theme" })));
    await load(session, "/about");
    const unknown = await colours(session);
    await session.page.evaluate(() => localStorage.setItem("settings", JSON.stringify({ theme: "cyber" })));
    await load(session, "/about");
    const cyber = await colours(session);
    expect(unknown.theme).toBe("no-such-theme");
    expect({ ...unknown, theme: "cyber" }).toEqual(cyber);
  });
});

describe("the display hint", () => {
  const saved = process.env.GDK_BACKEND;
  afterEach(() => {
    if (saved === undefined) delete process.env.GDK_BACKEND;
    else process.env.GDK_BACKEND = saved;
  });

  it.each([
    ["x11", "x11", "1.5px"],
    ["wayland", null, "2px"],
  ])("with GDK_BACKEND %s marks the document %s and draws icons at %s", async (backend, mark, width) => {
    process.env.GDK_BACKEND = backend;
    const session = await openSession({ path: "/about", width: 500 });
    try {
      await session.page.locator("#sidebar").waitFor();
      await expect
        .poll(() => session.page.evaluate(() => document.documentElement.getAttribute("data-display")))
        .toBe(mark);
      const stroke = await session.page
        .getByTitle("Open menu")
        .locator("svg")
        .evaluate((icon) => getComputedStyle(icon).strokeWidth);
      expect(stroke).toBe(width);
    } finally {
      await session.close();
    }
  });
});
