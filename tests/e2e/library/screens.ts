// Helpers of the library screens' browser tests: rows as the page stores them, notifications as
// the user sees them.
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

/** Waits for a notification with exactly this text. */
export async function notified(page: Page, text: string): Promise<void> {
  await page.locator("[data-testid=toasts] [role=alert]", { hasText: text }).first().waitFor();
}
