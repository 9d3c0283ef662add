// The session token and the installation's generation key live in the credential store only.
// Earlier data kept them in local storage; the first read of a run moves such a value over.
import { deleteSecret, getSecret, setSecret } from "@/shell/secrets";

export interface SecretSlot {
  read(): Promise<string | null>;
  write(value: string): Promise<void>;
  remove(): Promise<void>;
}

function legacyStorage(): Storage | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

function secretSlot(entry: string, legacyKey: string): SecretSlot {
  let moved = false;
  // Calls run one after another: a read that follows a write sees the written value, so the
  // session read after a sign-in carries the token the login screen stored.
  let queue: Promise<unknown> = Promise.resolve();
  const inTurn = <T>(work: () => Promise<T>): Promise<T> => {
    const result = queue.then(work, work);
    queue = result.catch(() => undefined);
    return result;
  };

  const moveLegacyValue = async (stored: string | null): Promise<string | null> => {
    const storage = legacyStorage();
    const legacy = storage?.getItem(legacyKey) ?? null;
    if (legacy === null) return stored;
    if (stored === null && legacy !== "") {
      await setSecret(entry, legacy);
      stored = legacy;
    }
    // A secret never stays in local storage, even one the credential store already replaced.
    storage?.removeItem(legacyKey);
    return stored;
  };

  return {
    read: () =>
      inTurn(async () => {
        const stored = await getSecret(entry);
        if (moved) return stored;
        const value = await moveLegacyValue(stored);
        moved = true;
        return value;
      }),
    write: (value) => inTurn(() => setSecret(entry, value)),
    remove: () => inTurn(() => deleteSecret(entry)),
  };
}

export const sessionToken = secretSlot("hub-session-token", "bearer_token");
export const installationKey = secretSlot("hub-installation-key", "hub_generation_api_key");
