// Tells the page once per run that no credential store answered. The data layer notices it; the
// frame, which registers the way to show it, turns it into a warning notification.
import { logger } from "./logger";

export const noCredentialStoreText = "No credential store is running: API keys cannot be read or saved";

let show: ((text: string) => void) | undefined;
let noticed = false;
let unshown = false;

/** Registers how the notice is shown; a notice that came before is shown now. */
export function onCredentialStoreMissing(showNotice: (text: string) => void): void {
  show = showNotice;
  if (unshown) {
    unshown = false;
    showNotice(noCredentialStoreText);
  }
}

/** One log line and one notice per run, however often the store is missed. */
export function credentialStoreMissing(failure: unknown): void {
  if (noticed) return;
  noticed = true;
  logger.warn(noCredentialStoreText, failure);
  if (show) show(noCredentialStoreText);
  else unshown = true;
}
