import { describe, expect, it } from "vitest";
import { CoalescedSaves } from "./coalesced-saves";

/** A save that records the state it wrote and finishes when the test says so. */
function slowStore() {
  const written: number[] = [];
  const finishers: (() => void)[] = [];
  let state = 0;
  return {
    written,
    set: (value: number) => (state = value),
    save: () =>
      new Promise<void>((resolve) => {
        const snapshot = state;
        finishers.push(() => {
          written.push(snapshot);
          resolve();
        });
      }),
    finishNext: async () => {
      finishers.shift()?.();
      await new Promise((resolve) => setImmediate(resolve));
    },
  };
}

describe("coalesced saves", () => {
  it("writes the first state at once, then only the newest of those that waited", async () => {
    const store = slowStore();
    const saves = new CoalescedSaves(store.save, () => undefined);
    for (const value of [1, 2, 3, 4]) {
      store.set(value);
      saves.request();
    }
    const flushed = saves.flush();
    await store.finishNext();
    await store.finishNext();
    await flushed;
    expect(store.written).toEqual([1, 4]);
  });

  it("reports a failed save at the flush and to its listener, and saves nothing after it", async () => {
    const seen: unknown[] = [];
    let calls = 0;
    const saves = new CoalescedSaves(
      async () => {
        calls += 1;
        throw new Error("disk full");
      },
      (failure) => seen.push(failure),
    );
    saves.request();
    await expect(saves.flush()).rejects.toThrow("disk full");
    saves.request();
    await expect(saves.flush()).rejects.toThrow("disk full");
    expect(calls).toBe(1);
    expect(seen).toHaveLength(1);
  });
});
