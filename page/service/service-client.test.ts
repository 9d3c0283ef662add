import { createPinia, setActivePinia } from "pinia";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { nextTick } from "vue";
import type { GenerationPreset } from "@/data/records";
import { provideHostedEndpoint, resolveGenerationEndpoint } from "@/engine/endpoint";
import { streamChatCompletion } from "@/engine/openai/client";
import { presetChatModel } from "@/engine/preset-call";
import { getSecret, setSecret } from "@/shell/secrets";
import { useServiceRig } from "@/testing/fake-service";
import { getAccount, getUsage } from "./account";
import { authClient, readSession, sessionState } from "./auth-client";
import { sendFeedback } from "./feedback";
import { connectHubKey, hubEndpoint, revokeHubKey } from "./hub";
import { installationKey, sessionToken } from "./hub-secrets";
import { useHubStore } from "./hub-store";
import { getInstallId } from "./install-id";
import { logoutHub } from "./logout";
import { notAuthenticated } from "./service-request";
import { joinServiceUrl, serviceUrl } from "./service-settings";

const keyring = Boolean(process.env.DBUS_SESSION_BUS_ADDRESS);

// Local storage as the page has it; the node environment has none.
class MemoryStorage implements Storage {
  private readonly values = new Map<string, string>();
  get length() {
    return this.values.size;
  }
  clear() {
    this.values.clear();
  }
  getItem(key: string) {
    return this.values.get(key) ?? null;
  }
  key(index: number) {
    return [...this.values.keys()][index] ?? null;
  }
  removeItem(key: string) {
    this.values.delete(key);
  }
  setItem(key: string, value: string) {
    this.values.set(key, String(value));
  }
}
vi.stubGlobal("localStorage", new MemoryStorage());
provideHostedEndpoint(hubEndpoint);

const password = "correct horse";

// The session reads go through the shared test keyring, which other suites use at the same time:
// a read that meets it busy is tried again rather than failing the run.
describe.skipIf(!keyring)("service client against the fake service", { retry: 2 }, () => {
  const rig = useServiceRig();

  beforeEach(async () => {
    setActivePinia(createPinia());
    await sessionToken.remove();
    await installationKey.remove();
    rig.service.clearJournal();
    rig.service.addUser({ username: "ada", password, name: "Ada L.", tier: "premium" });
  });

  async function signIn(): Promise<void> {
    const reads = rig.service.requestsTo("/api/auth/get-session").length;
    const result = await authClient.signIn.username({ username: "ada", password });
    if (result.error) throw new Error(result.error.message);
    await sessionToken.write(result.data.token!);
    // A sign-in reads the session by itself shortly after; a test's own read would race with it.
    await vi.waitFor(() => {
      expect(rig.service.requestsTo("/api/auth/get-session").length).toBeGreaterThan(reads);
      expect(sessionState.isPending).toBe(false);
    });
  }

  async function failureOf(work: Promise<unknown>): Promise<string> {
    return work.then(
      () => "resolved",
      (failure: unknown) => (failure instanceof Error ? failure.message : String(failure)),
    );
  }

  it.each(["https://hub.example.com", "https://hub.example.com/"])("joins a path to %s with one slash", (base) => {
    expect(joinServiceUrl(base, "/keys/connect")).toBe("https://hub.example.com/keys/connect");
  });

  it("joins paths to the service's base URL from the host", async () => {
    expect(await serviceUrl("/account")).toBe(`${rig.service.url}/account`);
    const hub = { generationProvider: "hub", generationServer: "http://elsewhere", generationKey: "k" };
    await setSecret("hub-installation-key", "lvk-stored");
    expect(await resolveGenerationEndpoint(hub)).toEqual({ baseURL: rig.service.generationUrl, apiKey: "lvk-stored" });
    expect(rig.service.journal).toEqual([]);
  });

  it.each([
    ["a hub endpoint", () => hubEndpoint()],
    [
      "a hub preset",
      () =>
        resolveGenerationEndpoint({
          generationProvider: "hub",
          generationServer: "http://elsewhere",
          generationKey: "k",
        }),
    ],
    ["an account read", () => getAccount()],
    ["a usage read", () => getUsage()],
    ["a key request", () => connectHubKey()],
    ["a revocation", () => revokeHubKey()],
  ])("refuses %s without a session before sending anything", async (_what, call) => {
    expect(await failureOf(call())).toBe(notAuthenticated);
    expect(rig.service.journal).toEqual([]);
  });

  it("signs in, reads the session with the token and obtains the installation key once", async () => {
    const hub = useHubStore();
    await signIn();
    await vi.waitFor(() => expect(hub.isLoggedIn).toBe(true), { timeout: 10000 });
    expect(sessionState.data?.user.name).toBe("Ada L.");
    const token = await getSecret("hub-session-token");
    const sessionReads = rig.service.requestsTo("/api/auth/get-session");
    expect(sessionReads.at(-1)!.authorization).toBe(`Bearer ${token}`);

    const { apiKey } = await connectHubKey();
    expect(apiKey).toBe(rig.service.issuedKeys.get(await getInstallId()));
    expect(rig.service.requestsTo("/keys/connect").map((entry) => [entry.authorization, entry.body])).toEqual([
      [`Bearer ${token}`, JSON.stringify({ installId: await getInstallId() })],
    ]);
    expect(await connectHubKey()).toEqual({ apiKey });
    expect(rig.service.requestsTo("/keys/connect")).toHaveLength(1);
  });

  it("signs out on a session read answered with 401 but keeps the token", async () => {
    await signIn();
    await readSession();
    expect(sessionState.data?.user.name).toBe("Ada L.");
    rig.service.answerNext("GET /api/auth/get-session", { status: 500, body: '{"message":"busy"}' });
    await readSession();
    expect(sessionState.data?.user.name).toBe("Ada L.");
    expect(sessionState.error?.message).toBe("busy");
    rig.service.answerNext("GET /api/auth/get-session", { status: 401, body: '{"message":"expired"}' });
    await readSession();
    expect(sessionState.data).toBeNull();
    expect(await getSecret("hub-session-token")).not.toBeNull();
  });

  it("confirms a session that asks for a refresh and takes the confirmed reply", async () => {
    await signIn();
    rig.service.answerNext("GET /api/auth/get-session", {
      status: 200,
      body: JSON.stringify({ needsRefresh: true, session: { id: "old" }, user: { name: "Old", email: "o@x" } }),
    });
    await readSession();
    expect(rig.service.journal.slice(-2).map((entry) => `${entry.method} ${entry.path}`)).toEqual([
      "GET /api/auth/get-session",
      "POST /api/auth/get-session",
    ]);
    expect(sessionState.data?.user.name).toBe("Ada L.");
  });

  it("lets a newer session read cancel one still running", async () => {
    await signIn();
    Object.assign(sessionState, { data: null });
    const stale = { session: { id: "stale" }, user: { name: "Stale", email: "s@x" } };
    rig.service.answerNext("GET /api/auth/get-session", { status: 200, body: JSON.stringify(stale) });
    const release = rig.service.hold("GET /api/auth/get-session");
    const reads = rig.service.requestsTo("/api/auth/get-session").length;
    const first = readSession();
    await rig.service.waitForRequests(rig.service.journal.length + 1);
    expect(rig.service.requestsTo("/api/auth/get-session")).toHaveLength(reads + 1);
    await readSession();
    release();
    await first;
    expect(sessionState.data?.user.name).toBe("Ada L.");
  });

  it("reads the account, dropping other keys, and the usage", async () => {
    await signIn();
    rig.service.usagePercent = 69.999;
    expect(await getAccount()).toEqual({
      username: "ada",
      email: "ada@example.com",
      emailVerified: true,
      createdAt: "2024-03-05T10:20:30.000Z",
      inferencePlan: { tier: "premium" },
    });
    expect(await getUsage()).toEqual({ usagePercent: 69.999 });
  });

  it.each([
    ["a JSON error", { status: 401, body: '{"error":"Session expired"}' }, "Session expired"],
    [
      "an HTML page",
      { status: 502, body: "<html>Bad gateway</html>", contentType: "text/html" },
      "Failed to read Hub account.",
    ],
    ["an empty error text", { status: 500, body: '{"error":""}' }, "Failed to read Hub account."],
  ])("words a failed account read with %s", async (_what, answer, text) => {
    await signIn();
    rig.service.answerNext("GET /account", answer);
    expect(await failureOf(getAccount())).toBe(text);
  });

  it("fails on an account reply of another form with the validation's problems", async () => {
    await signIn();
    rig.service.answerNext("GET /account", { status: 200, body: '{"username":"ada"}' });
    expect(await failureOf(getAccount())).toContain('"path": [\n      "email"\n    ]');
    rig.service.answerNext("GET /account/usage", { status: 200, body: "not json" });
    expect(await failureOf(getUsage())).toMatch(/JSON/);
  });

  it.each([
    ["a success without a key", { status: 200, body: "{}" }, "Failed to generate Hub key."],
    ["a success with an error text", { status: 200, body: '{"error":"Plan limit reached"}' }, "Plan limit reached"],
    [
      "an error page",
      { status: 503, body: "<html>down</html>", contentType: "text/html" },
      "Failed to generate Hub key.",
    ],
    ["a JSON error", { status: 403, body: '{"error":"Email not verified"}' }, "Email not verified"],
  ])("words a failed key request with %s and stores nothing", async (_what, answer, text) => {
    await signIn();
    rig.service.answerNext("POST /keys/connect", answer);
    expect(await failureOf(hubEndpoint())).toBe(text);
    expect(await getSecret("hub-installation-key")).toBeNull();
  });

  it("keeps the installation key through a failed revocation and drops it after a good one", async () => {
    await signIn();
    await connectHubKey();
    rig.service.answerNext("POST /keys/revoke", { status: 500, body: "oops" });
    expect(await failureOf(revokeHubKey())).toBe("Failed to revoke Hub key.");
    expect(await getSecret("hub-installation-key")).not.toBeNull();
    await revokeHubKey();
    expect(await getSecret("hub-installation-key")).toBeNull();
    expect(rig.service.issuedKeys.size).toBe(0);
  });

  it("logs out when the revocation fails, reporting it", async () => {
    const hub = useHubStore();
    await signIn();
    await connectHubKey();
    await vi.waitFor(() => expect(hub.isLoggedIn).toBe(true), { timeout: 10000 });
    rig.service.answerNext("POST /keys/revoke", { status: 500, body: '{"error":"Revocation is down"}' });
    expect(await hub.logout()).toEqual({
      revocation: { ok: false, failure: new Error("Revocation is down") },
      signOut: { ok: true },
    });
    expect(rig.service.requestsTo("/api/auth/sign-out")).toHaveLength(1);
    expect(await getSecret("hub-session-token")).toBeNull();
    expect(await getSecret("hub-installation-key")).toBeNull();
    await vi.waitFor(() => expect(hub.isLoggedIn).toBe(false), { timeout: 10000 });
  });

  it("reports a revocation refused for want of a session and still signs out", async () => {
    expect(await logoutHub()).toEqual({
      revocation: { ok: false, failure: new Error(notAuthenticated) },
      signOut: { ok: true },
    });
    expect(rig.service.journal.map((entry) => entry.path)).toContain("/api/auth/sign-out");
  });

  it("ends the log-out where the sign-out cannot reach the service, keeping token and key", async () => {
    await signIn();
    await connectHubKey();
    rig.service.answerNext("POST /keys/revoke", { status: 500 });
    rig.service.answerNext("POST /api/auth/sign-out", { status: 0 });
    const { revocation, signOut } = await logoutHub();
    expect(revocation).toEqual({ ok: false, failure: new Error("Failed to revoke Hub key.") });
    expect(signOut.ok).toBe(false);
    expect(await getSecret("hub-session-token")).not.toBeNull();
    expect(await getSecret("hub-installation-key")).not.toBeNull();
  });

  it("sends a hub generation with the installation key only, also while signed out", async () => {
    await signIn();
    const { apiKey } = await connectHubKey();
    await sessionToken.remove();
    rig.service.clearJournal();
    const preset = {
      generationProvider: "hub",
      generationServer: "https://ignored.example.com",
      generationKey: null,
      generationModel: "hub-roleplay",
      reasoning: null,
    } as unknown as GenerationPreset;
    let text = "";
    for await (const event of streamChatCompletion(await presetChatModel(preset), {
      system: "Be brief.",
      messages: [{ role: "user", content: "Hi" }],
    })) {
      if (event.type === "text-delta") text += event.text;
    }
    expect(text).toBe("Hello from the hub.");
    expect(rig.service.journal.map((entry) => [entry.method, entry.path, entry.authorization])).toEqual([
      ["POST", "/v1/chat/completions", `Bearer ${apiKey}`],
    ]);
  });

  it("shows the token only on auth, account and key routes", async () => {
    await signIn();
    await connectHubKey();
    await getAccount();
    await getUsage();
    await sendFeedback({ message: "  Works well.\n", category: "", rating: null });
    await authClient.signOut();
    const token = `Bearer ${(await getSecret("hub-session-token"))!}`;
    const withToken = rig.service.journal.filter((entry) => entry.authorization === token).map((entry) => entry.path);
    const without = rig.service.journal.filter((entry) => entry.authorization === undefined).map((entry) => entry.path);
    expect(new Set(withToken)).toEqual(
      new Set(["/api/auth/get-session", "/keys/connect", "/account", "/account/usage", "/api/auth/sign-out"]),
    );
    expect(without).toEqual(["/api/auth/sign-in/username", "/feedback"]);
  });

  it("serves package and lore downloads to plain requests", async () => {
    const bytes = new Uint8Array([80, 75, 3, 4, 1, 2, 3]);
    rig.service.addCharacterPackage("char0001", bytes);
    rig.service.addLoreBook("lore0001", { name: "World", entries: [] });
    const character = await fetch(`${rig.service.url}/character/char0001/export/rpkg`);
    expect(new Uint8Array(await character.arrayBuffer())).toEqual(bytes);
    expect(await (await fetch(`${rig.service.url}/lore/lore0001/export`)).json()).toEqual({
      name: "World",
      entries: [],
    });
    expect((await fetch(`${rig.service.url}/lore/missing1/export`)).status).toBe(404);
    expect(rig.service.journal.map((entry) => [entry.path, entry.authorization])).toEqual([
      ["/character/char0001/export/rpkg", undefined],
      ["/lore/lore0001/export", undefined],
      ["/lore/missing1/export", undefined],
    ]);
  });

  it.each([
    [
      "no category and no rating",
      { message: "\n  Hello  \n\n", category: "" as const, rating: null },
      '"message":"Hello","category":null,"rating":null',
    ],
    [
      "a bug rated 4",
      { message: "Crash", category: "bug" as const, rating: 4 },
      '"message":"Crash","category":"bug","rating":4',
    ],
  ])("sends feedback with %s in its key order", async (_what, form, start) => {
    await sendFeedback(form);
    const [entry] = rig.service.requestsTo("/feedback");
    expect(entry!.body).toBe(`{${start},"appVersion":"0.248.3","installId":"${await getInstallId()}"}`);
    expect(entry!.authorization).toBeUndefined();
    expect(entry!.headers["content-type"]).toBe("application/json");
  });

  it("fails feedback with the status without reading the reply", async () => {
    rig.service.answerNext("POST /feedback", { status: 500, body: '{"error":"ignored"}' });
    expect(await failureOf(sendFeedback({ message: "x", category: "", rating: null }))).toBe("The server returned 500");
  });

  it("keeps one installation id for key requests and feedback, in the install-id group", async () => {
    await signIn();
    await connectHubKey();
    await sendFeedback({ message: "x", category: "other", rating: 5 });
    const sent = rig.service.journal
      .filter((entry) => entry.path === "/keys/connect" || entry.path === "/feedback")
      .map((entry) => (entry.json as { installId: string }).installId);
    expect(sent).toHaveLength(2);
    expect(sent[0]).toMatch(/^[0-9A-Za-z]{11}$/);
    expect(sent[1]).toBe(sent[0]);
    await nextTick();
    expect(JSON.parse(localStorage.getItem("install-id")!)).toEqual({ id: sent[0] });
  });
});
