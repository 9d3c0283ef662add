// Start-up runs once per page, so each start here loads fresh modules against a harness on the
// same data folder.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it, vi } from "vitest";
import type { Harness } from "../testing/harness";

const keyring = Boolean(process.env.DBUS_SESSION_BUS_ADDRESS);

async function start(
  dataRoot: string,
  beforeStartup?: (modules: { database: typeof import("./database") }) => Promise<void>,
) {
  vi.resetModules();
  const { startHarness } = await import("../testing/harness");
  const harness: Harness = await startHarness({ dataRoot });
  const database = await import("./database");
  if (beforeStartup) await beforeStartup({ database });
  const { startDataStore } = await import("./startup");
  await startDataStore();
  const { generationPresetsRepository } = await import("./repository");
  const keys = await import("./preset-keys");
  const secrets = await import("@/shell/secrets");
  return { harness, database: database.database, generationPresetsRepository, keys, secrets };
}

describe("data store start-up", () => {
  const roots: string[] = [];
  const newRoot = () => {
    const root = mkdtempSync(join(tmpdir(), "lumivox-data-"));
    roots.push(root);
    return root;
  };
  afterAll(() => {
    for (const root of roots) rmSync(root, { recursive: true, force: true });
  });

  it("creates exactly one default user character, and none at the next start", async () => {
    const root = newRoot();
    for (let run = 0; run < 2; run += 1) {
      const { harness, database } = await start(root);
      const rows = await database.select(
        "SELECT name, definition, greetings, tagline, creator_notes, avatar FROM characters",
      );
      expect(rows).toEqual([
        {
          name: "User",
          definition:
            "A basic character representing the user. You can customize this character or create new ones to interact with your chat sessions.",
          greetings: "[]",
          tagline: "A default user character you can use.",
          creator_notes: null,
          avatar: null,
        },
      ]);
      const [id] = await database.select<{ id: string }>("SELECT id FROM characters");
      expect(id?.id).toMatch(/^[0-9A-Za-z]{11}$/);
      await harness.stop();
    }
  });

  it("adds no default character to a table holding any other character", async () => {
    const root = newRoot();
    const { harness, database } = await start(root, async ({ database: modules }) => {
      await modules.openDatabase();
      await modules.database.execute(
        "INSERT INTO characters (id, last_update, name, definition, tagline) VALUES ('someone1', 1, 'Ada', 'd', '')",
      );
    });
    expect(await database.select("SELECT name FROM characters")).toEqual([{ name: "Ada" }]);
    await harness.stop();
  });

  it("opens the database for other reads before its own start-up work is done", async () => {
    vi.resetModules();
    const { startHarness } = await import("../testing/harness");
    const harness = await startHarness({ dataRoot: newRoot() });
    const { openDataStore, startDataStore } = await import("./startup");
    const { database } = await import("./database");
    const steps: string[] = [];
    const started = startDataStore().then(() => steps.push("started"));
    await openDataStore();
    steps.push("opened");
    await started;
    // Had opening waited for the start-up work, the start-up's own callback would have run first.
    expect(steps).toEqual(["opened", "started"]);
    expect(await database.select("SELECT name FROM characters")).toEqual([{ name: "User" }]);
    await harness.stop();
  });

  it("makes one default character when two pages start at once on an empty library", async () => {
    // A reload during start-up: the old page's statements still run beside the new page's.
    vi.resetModules();
    const { startHarness } = await import("../testing/harness");
    const harness = await startHarness({ dataRoot: newRoot() });
    const pages = [];
    for (let page = 0; page < 2; page += 1) {
      vi.resetModules();
      (await import("../shell/bridge")).configureBridge(harness.url, harness.headers);
      pages.push(await import("./startup"));
    }
    await Promise.all(pages.map((page) => page.startDataStore()));
    const { database } = await import("./database");
    expect(await database.select("SELECT name FROM characters")).toEqual([{ name: "User" }]);
    await harness.stop();
  });

  it("reads beside the connection settings and writes only once they are answered", async () => {
    vi.resetModules();
    const { startHarness } = await import("../testing/harness");
    const harness = await startHarness({ dataRoot: newRoot() });
    const { startDataStore } = await import("./startup");
    // The bridge's traffic in the order the page sends a statement and has its answer.
    const traffic: string[] = [];
    const send = globalThis.fetch;
    const spy = vi.spyOn(globalThis, "fetch").mockImplementation(async (input, init) => {
      const sent = typeof init?.body === "string" ? (JSON.parse(init.body) as { query?: string }) : {};
      const statement = sent.query ?? "load";
      traffic.push(`sent ${statement}`);
      const response = await send(input, init);
      traffic.push(`answered ${statement}`);
      return response;
    });
    try {
      await startDataStore();
    } finally {
      spy.mockRestore();
    }
    const at = (entry: string) => traffic.indexOf(entry);
    const settingsAnswered = Math.max(
      at("answered PRAGMA journal_mode=DELETE;"),
      at("answered PRAGMA secure_delete=FAST;"),
    );
    const reads = traffic.filter((entry) => /^sent select/i.test(entry));
    const writes = traffic.filter((entry) => /^sent (begin|insert|update)/i.test(entry));
    expect(reads.length).toBeGreaterThan(0);
    expect(writes.length).toBeGreaterThan(0);
    for (const read of reads) expect(at(read)).toBeLessThan(settingsAnswered);
    for (const write of writes) expect(at(write)).toBeGreaterThan(settingsAnswered);
    await harness.stop();
  });

  it.skipIf(!keyring)("moves keys out of the rows into the credential store", async () => {
    const root = newRoot();
    const stamp = Date.now().toString(36);
    const [withKey, emptyKey, noKey] = ["a", "b", "c"].map((letter) => `old-${letter}-${stamp}`) as [
      string,
      string,
      string,
    ];
    const insert =
      "INSERT INTO generation_presets (id, last_update, name, generation_provider, generation_server, generation_model, generation_key) VALUES (?, 1, 'P', 'openai-compatible', 'http://127.0.0.1:1/v1', 'm', ?)";
    const { harness, database, generationPresetsRepository, keys, secrets } = await start(
      root,
      async ({ database: modules }) => {
        await modules.openDatabase();
        await modules.database.execute(insert, [withKey, "sk-old"]);
        await modules.database.execute(insert, [emptyKey, ""]);
        await modules.database.execute(insert, [noKey, null]);
      },
    );
    expect(
      await database.select("SELECT count(*) AS n FROM generation_presets WHERE generation_key IS NOT NULL"),
    ).toEqual([{ n: 0 }]);
    expect((await generationPresetsRepository.get(withKey)).generationKey).toBe("sk-old");
    expect((await generationPresetsRepository.get(emptyKey)).generationKey).toBeNull();
    expect((await generationPresetsRepository.get(noKey)).generationKey).toBeNull();
    expect(await secrets.getSecret(keys.presetKeyEntry(withKey))).toBe("sk-old");
    for (const id of [withKey, emptyKey, noKey]) await generationPresetsRepository.delete(id);
    expect(await secrets.getSecret(keys.presetKeyEntry(withKey))).toBeNull();
    await harness.stop();
  });
});
