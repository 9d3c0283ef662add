import { createPinia, setActivePinia } from "pinia";
import { describe, expect, it, vi } from "vitest";
import { getSecret } from "@/shell/secrets";
import { useServiceRig } from "@/testing/fake-service";
import { hubEndpoint } from "./hub";
import { useHubStore } from "./hub-store";

const keyring = Boolean(process.env.DBUS_SESSION_BUS_ADDRESS);

// Earlier data kept both secrets in local storage; this file's run starts with them there.
const stored = new Map<string, string>();
vi.stubGlobal("localStorage", {
  getItem: (key: string) => stored.get(key) ?? null,
  setItem: (key: string, value: string) => stored.set(key, value),
  removeItem: (key: string) => stored.delete(key),
});

describe.skipIf(!keyring)("secrets left in local storage by earlier data", () => {
  const rig = useServiceRig();

  it("signs in at the first session read and moves the token to the credential store", async () => {
    rig.service.addUser({ username: "old", password: "pw", name: "Old Timer" });
    const signIn = await fetch(`${rig.service.url}/api/auth/sign-in/username`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ username: "old", password: "pw" }),
    });
    const { token } = (await signIn.json()) as { token: string };
    stored.set("bearer_token", token);
    setActivePinia(createPinia());
    const hub = useHubStore();
    await vi.waitFor(() => expect(hub.isLoggedIn).toBe(true), { timeout: 10000 });
    expect(rig.service.requestsTo("/api/auth/get-session").at(-1)!.authorization).toBe(`Bearer ${token}`);
    expect(stored.has("bearer_token")).toBe(false);
    expect(await getSecret("hub-session-token")).toBe(token);
  });

  it("uses a generation key left in local storage without asking the service", async () => {
    stored.set("hub_generation_api_key", "lvk-from-earlier");
    const before = rig.service.journal.length;
    expect(await hubEndpoint()).toEqual({ baseURL: rig.service.generationUrl, apiKey: "lvk-from-earlier" });
    expect(rig.service.journal.length).toBe(before);
    expect(stored.has("hub_generation_api_key")).toBe(false);
    expect(await getSecret("hub-installation-key")).toBe("lvk-from-earlier");
  });
});
