// The operating system's credential store, by entry name. Values never go to the log, to rows, to
// local storage or to export files. A failure rejects with the store's text (for instance when no
// Secret Service answers).
import { invoke } from "./bridge";

/**
 * Whether a failure of these commands says that no Secret Service is on the session bus. A store
 * that did not answer in time (a locked keyring) is not missing: its keys may be there.
 */
export function isNoSecretService(failure: unknown): boolean {
  return typeof failure === "string" && failure.startsWith("no Secret Service answered: ");
}

export async function setSecret(name: string, value: string): Promise<void> {
  await invoke<null>("secret_set", { name, value });
}

/** The stored value, or null when there is no entry of that name. */
export function getSecret(name: string): Promise<string | null> {
  return invoke<string | null>("secret_get", { name });
}

/** Removes the entry; nothing happens when there is none. */
export async function deleteSecret(name: string): Promise<void> {
  await invoke<null>("secret_delete", { name });
}
