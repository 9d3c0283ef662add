import { afterEach, beforeAll, expect, it, vi } from "vitest";
import { startDataStore } from "@/data/startup";
import { useHarness } from "@/testing/harness";
import { readCountsEarly, takeSetupCounts } from "./early-counts";

useHarness();
beforeAll(async () => {
  await startDataStore();
});
afterEach(() => {
  vi.restoreAllMocks();
});

// The bridge calls sent while `work` runs.
async function callsDuring(work: () => Promise<unknown>): Promise<number> {
  const send = vi.spyOn(globalThis, "fetch");
  await work();
  const calls = send.mock.calls.length;
  send.mockRestore();
  return calls;
}

it("hands the counts read early to the first taker only; later takers read afresh", async () => {
  const readEarlyAndTake = () => {
    readCountsEarly(undefined);
    return takeSetupCounts(undefined);
  };
  expect(await callsDuring(readEarlyAndTake)).toBe(1);
  expect(await callsDuring(() => takeSetupCounts(undefined))).toBe(1);
});

it("reads afresh when the preset is not the one the early read was for", async () => {
  const readEarlyAndTakeOther = () => {
    readCountsEarly(undefined);
    return takeSetupCounts("another-preset");
  };
  expect(await callsDuring(readEarlyAndTakeOther)).toBe(2);
  expect(await callsDuring(() => takeSetupCounts(undefined))).toBe(1);
});

it("gives the early read's counts", async () => {
  readCountsEarly(undefined);
  const early = await takeSetupCounts(undefined);
  expect(early).toEqual(await takeSetupCounts(undefined));
  expect(early.characters).toBeGreaterThanOrEqual(1);
});
