// Deep links that come while a launch link is still being handled, against the harness started
// with a launch link and a fake of the maker's service.
import { createPinia, setActivePinia } from "pinia";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { createMemoryHistory, createRouter } from "vue-router";
import { database, openDatabase } from "@/data/database";
import { routeName } from "@/toolkit/route-names";
import { useToastStore } from "@/toolkit/stores/toast";
import { packPackage } from "@/library/package";
import { useServiceRig } from "@/testing/fake-service";
import { emitNativeEvent } from "@/testing/harness";
import { startDeepLinks } from "./deep-links";

const screen = { render: () => null };

const character = (id: string) => ({
  id,
  lastUpdate: 42,
  name: `Name ${id}`,
  definition: "d",
  greetings: ["Hi"],
  tagline: "t",
  creatorNotes: null,
  avatar: null,
});

const toasts = () => [...useToastStore().toasts.values()].map((toast) => `${toast.type}: ${toast.message}`);

function memoryRouter() {
  return createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: "/", component: screen },
      { path: "/about", name: routeName.about, component: screen },
      { path: "/characters", name: routeName.characters, component: screen },
    ],
  });
}

describe("deep links at launch and later", () => {
  const slowLink = "lumivox://import/character/slow0001";
  const rig = useServiceRig({ launchUrl: slowLink });
  let release: () => void = () => undefined;
  beforeAll(async () => {
    await openDatabase();
    setActivePinia(createPinia());
    await database.execute("DELETE FROM characters");
  });
  afterAll(() => release());

  it("handles a later link after a launch link whose download never finishes", async () => {
    rig.service.addCharacterPackage("slow0001", packPackage({ characters: [character("slow0001")] }));
    rig.service.addCharacterPackage("fast0001", packPackage({ characters: [character("fast0001")] }));
    release = rig.service.hold("GET /character/slow0001/export/rpkg");
    const router = memoryRouter();
    await router.push("/");
    void startDeepLinks(router, 300);
    await rig.service.waitForRequests(1);
    await emitNativeEvent(rig.harness, "deep-link://new-url", ["lumivox://import/character/fast0001"]);
    await vi.waitFor(() => expect(toasts()).toHaveLength(2), { timeout: 5000 });
    expect(toasts()).toEqual([
      "alert-error: Import failed: The download did not finish within 0.3 seconds",
      "alert-success: Imported character: Name fast0001",
    ]);
    expect(await database.select("SELECT id FROM characters")).toEqual([{ id: "fast0001" }]);
  });
});
