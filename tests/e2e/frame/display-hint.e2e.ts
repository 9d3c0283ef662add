// The display hint from GDK_BACKEND, which the real program under Xvfb cannot be given as Wayland.
import { afterEach, describe, expect, it } from "vitest";
import { openSession } from "../browser";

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
