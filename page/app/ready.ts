import { logger } from "@/data/logger";

let reported = false;
let hiddenMount: HTMLElement | undefined;
let revealed: () => void = () => undefined;
const shown = new Promise<void>((resolve) => (revealed = resolve));

/**
 * Keeps the mounted page out of layout until its first screen is ready: the frame alone would
 * otherwise be styled, laid out and painted once before the first screen, on the way to it.
 */
export function hideUntilFirstScreen(mount: HTMLElement): void {
  mount.style.display = "none";
  hiddenMount = mount;
}

/** Shows the page: its first screen is ready, or failed and the failure must be seen. */
export function revealPage(): void {
  // Work waiting for the page starts after the frame that shows it has been drawn.
  requestAnimationFrame(() => setTimeout(revealed));
  if (!hiddenMount) return;
  hiddenMount.style.display = "";
  hiddenMount = undefined;
}

/** Resolves once the page has shown its first screen or a failure: work that can wait starts then. */
export function pageRevealed(): Promise<void> {
  return shown;
}

/** One log entry when the first screen is on display: start-up time is measured by it. */
export function reportFirstScreen(): void {
  revealPage();
  if (reported) return;
  reported = true;
  requestAnimationFrame(() => logger.info(`First screen shown after ${Math.round(performance.now())} ms`));
}
