// Repeats a request (up to its answer's headers) when the server says it may work later.
import { ApiCallError, RetryExhaustedError, describeFailure } from "./errors";

export const maxAttempts = 3;
const firstWaitMs = 2000;
const longestHonouredWaitMs = 60000;

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException("This operation was aborted", "AbortError");
}

/** Resolves after `ms`, or rejects with the stop's reason as soon as the signal fires. */
export function waitOrStop(ms: number, signal: AbortSignal | undefined): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) {
      reject(abortReason(signal));
      return;
    }
    const onAbort = () => {
      clearTimeout(timer);
      reject(abortReason(signal!));
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener("abort", onAbort);
      resolve();
    }, ms);
    signal?.addEventListener("abort", onAbort, { once: true });
  });
}

function headerValue(headers: Record<string, string>, name: string): string | undefined {
  for (const [key, value] of Object.entries(headers)) if (key.toLowerCase() === name) return value;
  return undefined;
}

/** The wait a failed answer asks for, when it asks for a usable one. */
export function requestedWaitMs(headers: Record<string, string>, now: number = Date.now()): number | undefined {
  let wait: number | undefined;
  const ms = headerValue(headers, "retry-after-ms");
  if (ms !== undefined) {
    const value = Number.parseFloat(ms);
    if (!Number.isNaN(value)) wait = value;
  }
  const seconds = headerValue(headers, "retry-after");
  if (wait === undefined && seconds !== undefined) {
    const value = Number.parseFloat(seconds);
    wait = Number.isNaN(value) ? Date.parse(seconds) - now : value * 1000;
  }
  if (wait === undefined || Number.isNaN(wait) || wait < 0 || wait >= longestHonouredWaitMs) return undefined;
  return wait;
}

export async function withRetries<T>(attempt: () => Promise<T>, signal: AbortSignal | undefined): Promise<T> {
  const failures: unknown[] = [];
  let scheduledWait = firstWaitMs;
  for (;;) {
    try {
      return await attempt();
    } catch (error) {
      if (signal?.aborted) throw error;
      failures.push(error);
      const retryable = error instanceof ApiCallError && error.isRetryable;
      if (!retryable) {
        if (failures.length === 1) throw error;
        throw new RetryExhaustedError(
          `Failed after ${failures.length} attempts with non-retryable error: '${describeFailure(error)}'`,
          failures,
        );
      }
      if (failures.length >= maxAttempts) {
        throw new RetryExhaustedError(
          `Failed after ${failures.length} attempts. Last error: ${describeFailure(error)}`,
          failures,
        );
      }
      await waitOrStop(requestedWaitMs(error.responseHeaders) ?? scheduledWait, signal);
      scheduledWait *= 2;
    }
  }
}
