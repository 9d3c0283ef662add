// Waiting for a condition instead of sleeping.

export interface WaitOptions {
  timeoutMs?: number;
  intervalMs?: number;
  /** Named in the failure: "timed out waiting for <what>". */
  what?: string;
}

/** Polls `condition` until it answers true; fails after the timeout. */
export async function waitUntil(condition: () => Promise<boolean> | boolean, options: WaitOptions = {}): Promise<void> {
  const { timeoutMs = 10000, intervalMs = 50, what = "a condition" } = options;
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (await condition()) return;
    if (Date.now() >= deadline) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await new Promise((done) => setTimeout(done, intervalMs));
  }
}

/** Polls `read` until its value passes `accept`, and returns that value. */
export async function waitForValue<T>(
  read: () => Promise<T>,
  accept: (value: T) => boolean,
  options: WaitOptions = {},
): Promise<T> {
  let value: T | undefined;
  let seen = false;
  await waitUntil(async () => {
    value = await read();
    seen = true;
    return accept(value);
  }, options).catch((error: Error) => {
    throw new Error(seen ? `${error.message}; last value: ${JSON.stringify(value)}` : error.message);
  });
  return value as T;
}
