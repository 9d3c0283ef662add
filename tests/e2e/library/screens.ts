// Helpers of the library screens' browser tests: rows and thumbnails as the page stores them,
// notifications as the user sees them.
import type { Page } from "playwright-core";

/** Rows of one query through the page's bridge, as the SQL service answers them. */
export async function selectRows<Row>(
  page: Page,
  query: string,
  values: (string | number | null)[] = [],
): Promise<Row[]> {
  return page.evaluate(
    async ({ query, values }) => {
      const response = await fetch("/__bridge", {
        method: "POST",
        headers: { "Lumivox-Command": encodeURIComponent("plugin:sql|select"), "Content-Type": "application/json" },
        body: JSON.stringify({ db: "sqlite:data.db", query, values }),
      });
      if (!response.ok) throw new Error(await response.text());
      return (await response.json()) as Row[];
    },
    { query, values },
  ) as Promise<Row[]>;
}

/** The media type and first bytes of a cached thumbnail, or null when there is none. */
export async function thumbnailOf(page: Page, characterId: string): Promise<{ type: string; riff: string } | null> {
  return page.evaluate(
    (key) =>
      new Promise<{ type: string; riff: string } | null>((done, fail) => {
        const open = indexedDB.open("cache", 1);
        open.onerror = () => fail(open.error);
        open.onsuccess = () => {
          const request = open.result.transaction("thumbnails").objectStore("thumbnails").get(key);
          request.onerror = () => fail(request.error);
          request.onsuccess = async () => {
            const blob = request.result as Blob | undefined;
            open.result.close();
            if (!blob) return done(null);
            const head = new Uint8Array(await blob.slice(8, 12).arrayBuffer());
            done({ type: blob.type, riff: String.fromCharCode(...head) });
          };
        };
      }),
    `${characterId}_512`,
  );
}

/** Waits for a notification with exactly this text. */
export async function notified(page: Page, text: string): Promise<void> {
  await page.locator("[data-testid=toasts] [role=alert]", { hasText: text }).first().waitFor();
}

/** Texts of the notifications shown now. */
export function notifications(page: Page): Promise<string[]> {
  return page.locator("[data-testid=toasts] [role=alert]").allInnerTexts();
}
