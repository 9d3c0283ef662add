// @vitest-environment happy-dom
import { createPinia, setActivePinia } from "pinia";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { useServiceRig } from "@/testing/fake-service";
import { sessionState } from "./auth-client";
import { useHubStore } from "./hub-store";

const keyring = Boolean(process.env.DBUS_SESSION_BUS_ADDRESS);

interface HappyDomControl {
  happyDOM: { setURL(url: string): void };
}

describe.skipIf(!keyring)("session upkeep", () => {
  const rig = useServiceRig();
  const sessionReads = () => rig.service.requestsTo("/api/auth/get-session").length;
  let online = true;

  beforeAll(() => {
    // The page and the bridge share an origin, as in the program.
    (window as unknown as HappyDomControl).happyDOM.setURL(`${rig.harness.url}/`);
    Object.defineProperty(navigator, "onLine", { configurable: true, get: () => online });
    vi.useFakeTimers({ toFake: ["Date"] });
  });
  afterAll(() => {
    vi.useRealTimers();
  });

  /** Whether `cause` started a read (a read marks the session pending at once). */
  async function readsAfter(cause: () => void): Promise<boolean> {
    await vi.waitFor(() => expect(sessionState.isPending).toBe(false), { timeout: 10000 });
    cause();
    const started = sessionState.isPending;
    await vi.waitFor(() => expect(sessionState.isPending).toBe(false), { timeout: 10000 });
    return started;
  }

  const becomeVisible = () => document.dispatchEvent(new Event("visibilitychange"));
  const comeOnline = () => window.dispatchEvent(new Event("online"));

  it("reads the session when the store is first used", async () => {
    setActivePinia(createPinia());
    useHubStore();
    await vi.waitFor(() => expect(sessionReads()).toBe(1), { timeout: 10000 });
  });

  it("reads again on visibility or network only after five seconds, and never offline", async () => {
    expect(await readsAfter(becomeVisible)).toBe(false);
    vi.setSystemTime(Date.now() + 5000);
    expect(await readsAfter(comeOnline)).toBe(true);
    expect(await readsAfter(becomeVisible)).toBe(false);
    vi.setSystemTime(Date.now() + 5000);
    online = false;
    expect(await readsAfter(becomeVisible)).toBe(false);
    online = true;
    expect(await readsAfter(becomeVisible)).toBe(true);
  });

  it("reads when another window announces a session change", async () => {
    const before = sessionReads();
    const other = new BroadcastChannel("lumivox-hub-session");
    other.postMessage({ event: "session" });
    other.close();
    await vi.waitFor(() => expect(sessionReads()).toBe(before + 1), { timeout: 10000 });
  });
});
