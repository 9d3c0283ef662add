// The Hub screen in Chromium against the harness and the fake service: its sign-up button, which
// the real program hands to the desktop's browser and the harness's opener records.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openedUrls } from "../../../page/testing/desktop";
import { serviceEnvironment, startFakeService, type FakeService } from "../../../tools/fake-service/server";
import { openSession, type Session } from "../browser";
import { load } from "../frame/library";

describe("the Hub screen signed out", () => {
  let service: FakeService;
  let session: Session;
  beforeAll(async () => {
    service = await startFakeService();
    session = await openSession({
      path: "/hub",
      env: serviceEnvironment(service),
      width: 1280,
      height: 800,
    });
  });
  afterAll(async () => {
    await session?.close();
    await service?.stop();
  });
  it("offers log-in and sign-up while signed out", async () => {
    const { page } = session;
    await load(session, "/hub");
    await page.getByText("Connect a Hub account").waitFor();
    await page.getByRole("button", { name: "Create Account" }).click();
    await expect.poll(async () => (await openedUrls(session.harness)).at(-1)).toBe(`${service.url}/sign-up`);
    await page.getByRole("button", { name: "Login" }).click();
    await page.waitForURL((url) => url.pathname === "/hub/login");
  });
});
