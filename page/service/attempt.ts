// The outcome of a step the caller words and shows itself.
export type Attempt = { ok: true } | { ok: false; failure: unknown };

/** Waits for the work; never rejects. */
export function attempt(work: Promise<unknown>): Promise<Attempt> {
  return work.then(
    () => ({ ok: true }),
    (failure: unknown) => ({ ok: false, failure }),
  );
}
