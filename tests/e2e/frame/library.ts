// Test fixtures for the frame's browser tests: rows written through the real SQL service, and
// the page's own stores reached through its mounted application.
import type { Page } from "playwright-core";
import type { Session } from "../browser";

export type SqlValue = string | number | null;

/** Runs one statement through the page's bridge (the session's cookie authorises it). */
export async function sql(page: Page, query: string, values: SqlValue[] = []): Promise<void> {
  await page.evaluate(
    async ({ query, values }) => {
      const response = await fetch("/__bridge", {
        method: "POST",
        headers: { "Lumivox-Command": encodeURIComponent("plugin:sql|execute"), "Content-Type": "application/json" },
        body: JSON.stringify({ db: "sqlite:data.db", query, values }),
      });
      if (!response.ok) throw new Error(await response.text());
    },
    { query, values },
  );
}

export async function addPreset(page: Page, id: string, name = `Preset ${id}`): Promise<void> {
  await sql(
    page,
    "INSERT INTO generation_presets (id, last_update, name, generation_provider, generation_server, generation_model) VALUES (?, 1, ?, 'openai-compatible', 'http://127.0.0.1:9', 'm')",
    [id, name],
  );
}

export async function addCharacter(page: Page, id: string, avatar: string | null = null): Promise<void> {
  await sql(
    page,
    "INSERT INTO characters (id, last_update, name, definition, greetings, tagline, avatar) VALUES (?, 1, ?, 'd', '[]', '', ?)",
    [id, `Character ${id}`, avatar],
  );
}

export async function addChat(page: Page, id: string): Promise<void> {
  await sql(
    page,
    "INSERT INTO chats (id, last_update, name, user_character, characters, lore, create_date, messages, archived, total_tokens) VALUES (?, 1, '', 'u', '[]', '[]', 1, '[]', 0, 0)",
    [id],
  );
}

export async function addInstructChat(page: Page, id: string): Promise<void> {
  await sql(
    page,
    "INSERT INTO instruct_chats (id, last_update, name, system_prompt, create_date, archived, total_tokens, messages) VALUES (?, 1, 'i', 's', 1, 0, 0, '[]')",
    [id],
  );
}

/** Waits until the frame is mounted and its first screen is on display. */
export async function frameReady(page: Page): Promise<void> {
  await page.locator("#sidebar").waitFor();
}

/** Opens a path in the session's window as a fresh page load. */
export async function load(session: Session, path: string): Promise<void> {
  await session.page.goto(`${session.harness.url}${path}`);
  await frameReady(session.page);
}

/** Calls a function of one of the page's stores, as a screen would. */
export async function callStore(page: Page, store: string, method: string, ...args: unknown[]): Promise<void> {
  await page.evaluate(
    ({ store, method, args }) => {
      type Stores = Map<string, Record<string, (...a: unknown[]) => unknown>>;
      const app = (
        document.getElementById("app") as unknown as {
          __vue_app__: { config: { globalProperties: { $pinia: { _s: Stores } } } };
        }
      ).__vue_app__;
      const target = app.config.globalProperties.$pinia._s.get(store);
      if (!target) throw new Error(`no store ${store}`);
      target[method]!(...args);
    },
    { store, method, args },
  );
}

/** Assigns a field of one of the page's stores, as a screen would. */
export async function setStoreField(page: Page, store: string, field: string, value: unknown): Promise<void> {
  await page.evaluate(
    ({ store, field, value }) => {
      type Stores = Map<string, Record<string, unknown>>;
      const app = (
        document.getElementById("app") as unknown as {
          __vue_app__: { config: { globalProperties: { $pinia: { _s: Stores } } } };
        }
      ).__vue_app__;
      const target = app.config.globalProperties.$pinia._s.get(store);
      if (!target) throw new Error(`no store ${store}`);
      target[field] = value;
    },
    { store, field, value },
  );
}

/** Navigates inside the running page, as a link would. */
export async function push(page: Page, path: string): Promise<void> {
  await page.evaluate(async (path) => {
    const app = (
      document.getElementById("app") as unknown as {
        __vue_app__: { config: { globalProperties: { $router: { push(to: string): Promise<unknown> } } } };
      }
    ).__vue_app__;
    await app.config.globalProperties.$router.push(path);
  }, path);
  await page.waitForURL((url) => url.pathname === path);
}
