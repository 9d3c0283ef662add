import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openSession, type Session } from "./browser";

describe("the page served by the harness", () => {
  let session: Session;
  beforeAll(async () => {
    session = await openSession();
  });
  afterAll(async () => {
    await session?.close();
  });

  it("renders the application in Chromium without errors", async () => {
    await session.page.locator("#sidebar").waitFor();
    expect(session.pageErrors).toEqual([]);
  });

  it("carries bridge calls from the page with the session cookie", async () => {
    const display = await session.page.evaluate(async () => {
      const response = await fetch("/__bridge", {
        method: "POST",
        headers: { "Lumivox-Command": "get_display", "Content-Type": "application/json" },
        body: "{}",
      });
      return { status: response.status, body: await response.json() };
    });
    expect(display.status).toBe(200);
    expect(typeof display.body).toBe("string");
  });
});
