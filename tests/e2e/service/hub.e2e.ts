// The Hub, login and feedback screens in Chromium against the harness and the fake service.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { openedUrls } from "../../../page/testing/desktop";
import { serviceEnvironment, startFakeService, type FakeService } from "../../../tools/fake-service/server";
import { openSession, type Session } from "../browser";
import { load, push } from "../frame/library";

const toasts = (page: Page) => page.locator("[data-testid=toasts] [role=alert]").allInnerTexts();

async function waitForToast(page: Page, text: string): Promise<void> {
  await page.locator("[data-testid=toasts] [role=alert]", { hasText: text }).first().waitFor();
}

describe("Hub, login and feedback screens", () => {
  let service: FakeService;
  let session: Session;
  beforeAll(async () => {
    service = await startFakeService();
    service.addUser({ username: "ada", password: "right", name: "Ada L.", tier: "premium", emailVerified: false });
    session = await openSession({
      path: "/hub",
      modelServers: true,
      env: serviceEnvironment(service),
      width: 1280,
      height: 800,
    });
  });
  afterAll(async () => {
    await session?.close();
    await service?.stop();
  });
  beforeEach(() => service.clearJournal());

  async function signIn(password: string): Promise<void> {
    const { page } = session;
    await page.getByPlaceholder("Username").fill("ada");
    await page.getByPlaceholder("Password").fill(password);
    await page.getByPlaceholder("Password").press("Enter");
  }

  it("offers log-in and sign-up while signed out", async () => {
    const { page } = session;
    await load(session, "/hub");
    await page.getByText("Connect a Hub account").waitFor();
    await page.getByRole("button", { name: "Create Account" }).click();
    await expect.poll(async () => (await openedUrls(session.harness)).at(-1)).toBe(`${service.url}/sign-up`);
    await page.getByRole("button", { name: "Login" }).click();
    await page.waitForURL((url) => url.pathname === "/hub/login");
  });

  it("signs in even when the key request fails, then shows the account", async () => {
    const { page } = session;
    service.answerNext("POST /keys/connect", { status: 500, body: '{"error":"Key service down"}' });
    await signIn("right");
    await page.waitForURL((url) => url.pathname === "/hub");
    await waitForToast(page, "Logged in successfully");
    await waitForToast(page, "Signed in, but Lumivox Cloud could not connect: Key service down");
    await page.getByRole("heading", { name: "ada" }).waitFor();
    await expect.poll(() => page.getByTestId("plan").innerText()).toBe("Premium");
    expect(await page.getByTestId("account-status").innerText()).toContain("Verify email");
    expect(await page.getByTestId("member-since").innerText()).toBe("Mar 5, 2024");
    expect(await page.getByTestId("usage-percent").innerText()).toBe("42.50%");
    const token = service.requestsTo("/api/auth/get-session").at(-1)!.authorization;
    expect(token).toMatch(/^Bearer session-/);
    expect(service.requestsTo("/account").every((entry) => entry.authorization === token)).toBe(true);
  });

  it.each([
    [69.999, "70.00%", "bg-primary", "69.999%"],
    [70, "70.00%", "bg-warning", "70%"],
    [90, "90.00%", "bg-error", "90%"],
    [120, "120.00%", "bg-error", "100%"],
    [-5, "-5.00%", "bg-primary", "0%"],
  ])("shows a usage of %s as %s with %s and a bar of %s", async (percent, text, colour, width) => {
    const { page } = session;
    service.usagePercent = percent;
    const reads = service.requestsTo("/account/usage").length;
    await page.getByRole("button", { name: "Refresh Hub status" }).click();
    await expect.poll(() => service.requestsTo("/account/usage").length).toBe(reads + 1);
    await page.getByText("Loading Hub account...").waitFor({ state: "detached" });
    expect(await page.getByTestId("usage-percent").innerText()).toBe(text);
    const bar = page.getByTestId("usage-bar");
    expect(await bar.getAttribute("class")).toContain(colour);
    expect(await bar.evaluate((element) => (element as HTMLElement).style.width)).toBe(width);
  });

  it("keeps the account tiles when the usage read fails", async () => {
    const { page } = session;
    service.answerNext("GET /account/usage", { status: 500, body: '{"error":"Usage unavailable"}' });
    await page.getByRole("button", { name: "Refresh Hub status" }).click();
    await page.getByTestId("usage-failure").getByText("Usage unavailable").waitFor();
    expect(await page.getByTestId("plan").innerText()).toBe("Premium");
    expect(await page.getByTestId("usage-percent").innerText()).toBe("0.00%");
  });

  it("shows only the account alert when the account read fails, without reading the usage", async () => {
    const { page } = session;
    service.answerNext("GET /account", { status: 502, body: "<html>Bad gateway</html>", contentType: "text/html" });
    await page.getByRole("button", { name: "Refresh Hub status" }).click();
    await page.getByTestId("account-failure").getByText("Failed to read Hub account.").waitFor();
    expect(await page.getByTestId("plan").count()).toBe(0);
    expect(await page.getByTestId("usage-percent").innerText()).toBe("0.00%");
    expect(service.requestsTo("/account/usage")).toEqual([]);
  });

  it("logs out to the signed-out view, reporting a refused revocation", async () => {
    const { page } = session;
    service.answerNext("POST /keys/revoke", { status: 500, body: '{"error":"Revocation is down"}' });
    await page.getByRole("button", { name: "Logout" }).click();
    await waitForToast(page, "Logged out of hub.");
    expect(await toasts(page)).toContain("Revocation is down");
    await page.getByText("Connect a Hub account").waitFor();
    expect(service.requestsTo("/api/auth/sign-out")).toHaveLength(1);
  });

  it("sends feedback without authorization and keeps the form when the service fails", async () => {
    const { page } = session;
    await push(page, "/feedback");
    const submit = page.getByRole("button", { name: "Submit feedback" });
    const box = page.getByRole("textbox", { name: "Your feedback" });
    await box.fill("   \n  ");
    expect(await submit.isDisabled()).toBe(true);
    await box.fill("\n  It crashed twice.  \n");
    await page.getByTestId("feedback-category").selectOption({ label: "Bug report" });
    await page.getByTestId("feedback-rating").selectOption({ label: "4 / 5" });
    service.answerNext("POST /feedback", { status: 500 });
    await submit.click();
    await waitForToast(page, "Could not send feedback: The server returned 500");
    expect(await box.innerText()).toContain("It crashed twice.");
    expect(await page.getByTestId("feedback-rating").inputValue()).not.toBe("");

    await submit.click();
    await waitForToast(page, "Thank you for your feedback!");
    const installId = (JSON.parse((await page.evaluate(() => localStorage.getItem("install-id")))!) as { id: string })
      .id;
    const [, sent] = service.requestsTo("/feedback");
    expect(sent!.body).toBe(
      JSON.stringify({ message: "It crashed twice.", category: "bug", rating: 4, appVersion: "0.248.3", installId }),
    );
    expect(sent!.authorization).toBeUndefined();
    await expect.poll(() => box.innerText()).toBe("");
    expect(await toasts(page)).toContain("Thank you for your feedback!");
  });
});
