// Debian's Chromium driven by playwright-core, against the loopback harness.
import { chromium, type Browser, type Page } from "playwright-core";
import { startHarness, type Harness } from "../../page/testing/harness";

export interface Session {
  harness: Harness;
  browser: Browser;
  page: Page;
  /** Errors the page threw or logged to its console. */
  pageErrors: string[];
  close(): Promise<void>;
}

const chromiumFlags = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export interface SessionOptions {
  path?: string;
  width?: number;
  height?: number;
  /**
   * Lets the page reach a fake model server on another loopback port, as the program's web view
   * does through its CORS allow-list.
   */
  modelServers?: boolean;
  /** Extra environment for the harness, such as the address of a fake service. */
  env?: Record<string, string>;
}

export async function openSession(options: SessionOptions = {}): Promise<Session> {
  const harness = await startHarness({ bind: false, env: options.env });
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    headless: true,
    args: options.modelServers ? [...chromiumFlags, "--disable-web-security"] : chromiumFlags,
  });
  const context = await browser.newContext({
    viewport: { width: options.width ?? 1024, height: options.height ?? 700 },
  });
  const page = await context.newPage();
  const pageErrors: string[] = [];
  page.on("pageerror", (error) => pageErrors.push(error.message));
  page.on("console", (message) => {
    if (message.type() === "error") pageErrors.push(message.text());
  });
  const target = encodeURIComponent(options.path ?? "/");
  await page.goto(`${harness.url}/__harness/enter?token=${harness.token}&to=${target}`);
  return {
    harness,
    browser,
    page,
    pageErrors,
    async close() {
      await browser.close();
      await harness.stop();
    },
  };
}
