// The set-up counts of the first screen, read while the frame mounts instead of after it: the
// root's redirect or Getting Started takes them once, and every later read asks again.
import { setupCounts, type SetupCounts } from "@/data/setup-counts";

let early: { presetId: unknown; counts: Promise<SetupCounts> } | undefined;

/** Starts reading the counts for the first screen; the database must be open. */
export function readCountsEarly(presetId: unknown): void {
  const counts = setupCounts(presetId);
  // A failure reaches whoever takes the counts; counts nobody takes fail quietly.
  counts.catch(() => undefined);
  early = { presetId, counts };
}

/** The counts read early for this preset if nobody took them yet, otherwise a fresh read. */
export function takeSetupCounts(presetId: unknown): Promise<SetupCounts> {
  const taken = early;
  early = undefined;
  return taken && taken.presetId === presetId ? taken.counts : setupCounts(presetId);
}
