// Deep-link imports against the harness and a fake of the maker's service.
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { createPinia, setActivePinia } from "pinia";
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { createMemoryHistory, createRouter, type Router } from "vue-router";
import { database, openDatabase } from "@/data/database";
import { routeName } from "@/toolkit/route-names";
import { useToastStore } from "@/toolkit/stores/toast";
import { packPackage } from "@/library/package";
import { useServiceRig } from "@/testing/fake-service";
import { handleDeepLink } from "./deep-links";

const screen = { render: () => null };

function character(id: string, avatar: string | null = null) {
  return {
    id,
    lastUpdate: 42,
    name: `Name ${id}`,
    definition: "d",
    greetings: ["Hi"],
    tagline: "t",
    creatorNotes: null,
    avatar,
  };
}

describe("deep-link import", () => {
  const rig = useServiceRig();
  let router: Router;
  beforeAll(async () => {
    await openDatabase();
  });
  beforeEach(async () => {
    setActivePinia(createPinia());
    for (const table of ["characters", "lore"]) await database.execute(`DELETE FROM ${table}`);
    rig.service.clearJournal();
    router = createRouter({
      history: createMemoryHistory(),
      routes: [
        { path: "/", component: screen },
        { path: "/about", name: routeName.about, component: screen },
        { path: "/characters", name: routeName.characters, component: screen },
        { path: "/lore/:id", name: routeName.editLore, component: screen },
      ],
    });
    await router.push("/");
  });

  const toasts = () => [...useToastStore().toasts.values()].map((toast) => `${toast.type}: ${toast.message}`);
  const rows = (table: string) => database.select(`SELECT id, last_update, name, avatar FROM ${table}`);

  it("imports the named character of the package, keeping its id and time, and ends on the list", async () => {
    rig.service.addCharacterPackage(
      "chara001",
      packPackage({ characters: [character("other001"), character("chara001", "https://example.invalid/a.png")] }),
    );
    await handleDeepLink("lumivox://import/character/chara001", router);
    expect(toasts()).toEqual(["alert-success: Imported character: Name chara001"]);
    // An avatar given as an address is never fetched and not kept.
    expect(await rows("characters")).toEqual([
      { id: "chara001", last_update: 42, name: "Name chara001", avatar: null },
    ]);
    expect(router.currentRoute.value.name).toBe(routeName.characters);
    const requests = rig.service.journal.map((entry) => [entry.method, entry.path, entry.authorization]);
    expect(requests).toEqual([["GET", "/character/chara001/export/rpkg", undefined]]);
  });

  it("refuses the same character a second time and changes nothing", async () => {
    rig.service.addCharacterPackage("chara002", packPackage({ characters: [character("chara002")] }));
    await handleDeepLink("lumivox://import/character/chara002", router);
    await database.execute("UPDATE characters SET name = 'Kept'");
    await handleDeepLink("lumivox://import/character/chara002", router);
    expect(toasts().at(-1)).toBe("alert-error: Import failed: Unknown error");
    expect(await rows("characters")).toEqual([{ id: "chara002", last_update: 42, name: "Kept", avatar: null }]);
  });

  it.each([
    ["a package without that character", "chara003", "Import failed: Package did not contain the requested character"],
    ["an unknown character", "missing1", "Import failed: Server returned 404"],
  ])("shows %s", async (_case, id, text) => {
    rig.service.addCharacterPackage("chara003", packPackage({ characters: [character("other002")] }));
    await handleDeepLink(`lumivox://import/character/${id}`, router);
    expect(toasts()).toEqual([`alert-error: ${text}`]);
    expect(await rows("characters")).toEqual([]);
  });

  it("imports a lore book under the link's id and opens its editor", async () => {
    rig.service.addLoreBook("lorebook1", { name: "World", entries: [{ id: "e1", name: "Seas", content: "wet" }] });
    await handleDeepLink("lumivox://import/lore/lorebook1", router);
    expect(toasts()).toEqual(["alert-success: Imported lorebook: World"]);
    expect(router.currentRoute.value.fullPath).toBe("/lore/lorebook1");
  });

  it("refuses a lore id shorter than the id rule after downloading it", async () => {
    rig.service.addLoreBook("short", { name: "World" });
    await handleDeepLink("lumivox://import/lore/short", router);
    expect(toasts()).toHaveLength(1);
    expect(toasts()[0]).toMatch(/^alert-error: Import failed: [\s\S]*ID must be at least 8 characters/);
    expect(rig.service.requestsTo("/lore/short/export")).toHaveLength(1);
  });

  it.each([
    ["a host in capitals", "lumivox://IMPORT/character/chara004"],
    ["no id", "lumivox://import/character/"],
    ["another kind", "lumivox://import/template/abcdefgh"],
    ["another host", "lumivox://export/character/chara004"],
    ...["valueOf", "hasOwnProperty", "__proto__", "toLocaleString", "constructor"].map((kind) => [
      `the kind ${kind}`,
      `lumivox://import/${kind}/abcdefgh`,
    ]),
  ])("does nothing for %s", async (_case, url) => {
    await handleDeepLink(url, router);
    expect(toasts()).toEqual([]);
    expect(rig.service.journal).toEqual([]);
  });

  it.each([
    ["backslashes", "lumivox://import/character/..\\..\\x", "/character/..%5C..%5Cx/export/rpkg"],
    ["encoded slashes", "lumivox://import/character/a%2F..%2F..%2Fx", "/character/a%252F..%252F..%252Fx/export/rpkg"],
    ["a query", "lumivox://import/character/abc?x=/../../y", "/character/abc/export/rpkg"],
  ])("keeps an id with %s inside /character/", async (_case, url, path) => {
    await handleDeepLink(url, router);
    expect(rig.service.journal.map((entry) => entry.path)).toEqual([path]);
  });

  it("refuses a download that the service redirects to another site", async () => {
    const elsewhere = createServer((_request, response) => {
      response.writeHead(200, { "Content-Type": "application/octet-stream", "Access-Control-Allow-Origin": "*" });
      response.end(packPackage({ characters: [character("chara005")] }));
    });
    await new Promise<void>((resolve) => elsewhere.listen(0, "127.0.0.1", resolve));
    try {
      const { port } = elsewhere.address() as AddressInfo;
      rig.service.answerNext("GET /character/chara005/export/rpkg", {
        status: 302,
        location: `http://127.0.0.1:${port}/character/chara005/export/rpkg`,
      });
      await handleDeepLink("lumivox://import/character/chara005", router);
    } finally {
      await new Promise((resolve) => elsewhere.close(resolve));
    }
    expect(toasts()).toEqual(["alert-error: Import failed: The service redirected the download to another site"]);
    expect(await rows("characters")).toEqual([]);
  });

  it("follows a redirect that stays on the service", async () => {
    rig.service.addCharacterPackage("chara006", packPackage({ characters: [character("chara006")] }));
    rig.service.answerNext("GET /character/chara006/export/rpkg", {
      status: 302,
      location: "/character/chara006/export/rpkg",
    });
    await handleDeepLink("lumivox://import/character/chara006", router);
    expect(toasts()).toEqual(["alert-success: Imported character: Name chara006"]);
  });

  it("gives up on a download that never finishes, with a text that says so", async () => {
    rig.service.addCharacterPackage("chara007", packPackage({ characters: [character("chara007")] }));
    const release = rig.service.hold("GET /character/chara007/export/rpkg");
    try {
      await handleDeepLink("lumivox://import/character/chara007", router, 300);
    } finally {
      release();
    }
    expect(toasts()).toEqual(["alert-error: Import failed: The download did not finish within 0.3 seconds"]);
    expect(await rows("characters")).toEqual([]);
  });

  it("writes nothing for a character whose avatar cannot be read", async () => {
    const broken = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), Buffer.alloc(64, 7)]);
    const avatar = `data:image/png;base64,${broken.toString("base64")}`;
    rig.service.addCharacterPackage("chara008", packPackage({ characters: [character("chara008", avatar)] }));
    await handleDeepLink("lumivox://import/character/chara008", router);
    expect(toasts()).toHaveLength(1);
    expect(toasts()[0]).toMatch(/^alert-error: Import failed: /);
    expect(await rows("characters")).toEqual([]);
    expect(router.currentRoute.value.fullPath).toBe("/");
  });

  it("fails at once for a text that is no URL", async () => {
    await expect(handleDeepLink("not a url", router)).rejects.toThrow();
    expect(toasts()).toEqual([]);
  });
});
