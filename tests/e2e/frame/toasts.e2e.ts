import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openSession, type Session } from "../browser";
import { loadFixture } from "./fixture/build";
import { callStore, load } from "./library";

describe("notifications", () => {
  let session: Session;
  beforeAll(async () => {
    session = await openSession({ path: "/about" });
  });
  afterAll(async () => {
    await session?.close();
  });

  const storedCount = () =>
    session.page.evaluate(() => {
      type Stores = Map<string, { toasts: Map<number, unknown> }>;
      const app = (
        document.getElementById("app") as unknown as {
          __vue_app__: { config: { globalProperties: { $pinia: { _s: Stores } } } };
        }
      ).__vue_app__;
      return app.config.globalProperties.$pinia._s.get("toast")!.toasts.size;
    });
  const shown = () => session.page.locator("[data-testid=toasts] [role=alert]").allInnerTexts();

  it("keeps the line breaks and runs of spaces of a message", async () => {
    await load(session, "/about");
    await callStore(session.page, "toast", "info", "one\ntwo  spaced");
    const alert = session.page.locator("[data-testid=toasts] [role=alert]").last();
    expect(await alert.innerText()).toBe("one\ntwo  spaced");
    expect(await alert.locator("span").evaluate((span) => getComputedStyle(span).whiteSpace)).toBe("pre");
    // Once it has grown in.
    await session.page.waitForTimeout(500);
    const box = await alert.boundingBox();
    const viewport = session.page.viewportSize()!;
    expect(box!.x + box!.width).toBeCloseTo(viewport.width - 16, 0);
    expect(box!.y + box!.height).toBeCloseTo(viewport.height - 16, 0);
  });

  it("stacks notifications oldest on top and removes each 3000 ms after its own start", async () => {
    await session.page.clock.install();
    await load(session, "/about");
    const now = await session.page.evaluate(() => Date.now());
    await session.page.clock.pauseAt(now + 1000);
    await callStore(session.page, "toast", "error", "first");
    await callStore(session.page, "toast", "info", "second");
    await callStore(session.page, "toast", "success", "third");
    await session.page.clock.runFor(1000);
    await callStore(session.page, "toast", "warn", "fourth");
    await callStore(session.page, "toast", "warn", "fourth");
    await expect.poll(shown).toEqual(["first", "second", "third", "fourth", "fourth"]);
    const classes = await session.page
      .locator("[data-testid=toasts] [role=alert]")
      .evaluateAll((all) => all.map((element) => element.className));
    expect(classes.map((name) => name.match(/alert-(info|success|warning|error)/)?.[0])).toEqual([
      "alert-error",
      "alert-info",
      "alert-success",
      "alert-warning",
      "alert-warning",
    ]);
    await session.page.clock.runFor(1999);
    expect(await shown()).toHaveLength(5);
    expect(await storedCount()).toBe(5);
    await session.page.clock.runFor(1);
    expect(await storedCount()).toBe(2);
    // The stack follows at the next frames.
    await session.page.clock.runFor(50);
    await expect.poll(shown).toEqual(["fourth", "fourth"]);
    await session.page.clock.runFor(950);
    expect(await storedCount()).toBe(0);
    await session.page.clock.runFor(50);
    await expect.poll(shown).toEqual([]);
  });

  it("shows a record-store validation failure that no screen catches as one three-line notification and one log entry", async () => {
    await load(session, "/about");
    await loadFixture(session.page, session.harness.url);
    // A screen whose loading fails with the record store's failure.
    await session.page.evaluate(async () => {
      const failure = await window.frameFixture!.characterValidationFailure();
      const app = (
        document.getElementById("app") as unknown as {
          __vue_app__: {
            config: { globalProperties: { $router: { addRoute(r: object): void; push(p: string): Promise<unknown> } } };
          };
        }
      ).__vue_app__;
      const router = app.config.globalProperties.$router;
      router.addRoute({ path: "/failing", component: { setup: () => Promise.reject(failure) } });
      await router.push("/failing");
    });
    const alert = session.page.locator("[data-testid=toasts] [role=alert].alert-error");
    await alert.first().waitFor();
    expect(await alert.count()).toBe(1);
    const lines = (await alert.innerText()).split("\n");
    expect(lines).toHaveLength(3);
    for (const line of lines) {
      expect(line[0]).toMatch(/[A-Z]/);
      expect(line).not.toMatch(/tagline|definition|"name"|path/);
    }
    expect(lines).toContain("Name is required");
    expect(session.pageErrors.filter((text) => text.includes("Name is required"))).toEqual([]);
    const logFile = join(session.harness.dataRoot, "data", "com.lumivox.Lumivox", "logs", "Lumivox.log");
    const entries = () =>
      readFileSync(logFile, "utf8")
        .split("\n")
        .filter((line) => line.includes("[ERROR]") && line.includes("Name is required"));
    await expect.poll(() => entries().length).toBe(1);
  });
});
