// What only the page's router shows: a screen is made anew for a new path, also between two ids of
// one route, and kept when only the query changes. The frame's user flows run in the real program.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openSession, type Session } from "../browser";
import { addCharacter, load, push } from "./library";

describe("the root layout", () => {
  let session: Session;
  beforeAll(async () => {
    session = await openSession({ path: "/about", width: 1024, height: 700 });
  });
  afterAll(async () => {
    await session?.close();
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
});
