import { describe, expect, it } from "vitest";
import { CoalescedSaves, rowPauseMs, type SaveClock } from "./coalesced-saves";

const settle = () => new Promise((resolve) => setImmediate(resolve));

/** A clock the test moves: a sleep ends once the time passes its end, or when it is cut. */
function manualClock() {
  let time = 0;
  const sleepers: { until: number; wake: () => void }[] = [];
  const pauses: number[] = [];
  const clock: SaveClock = {
    now: () => time,
    sleep: (ms, cut) =>
      new Promise<void>((resolve) => {
        pauses.push(ms);
        sleepers.push({ until: time + ms, wake: resolve });
        void cut.then(resolve);
      }),
  };
  return {
    clock,
    pauses,
    now: () => time,
    advance: async (ms: number) => {
      time += ms;
      for (const sleeper of sleepers.filter((candidate) => candidate.until <= time)) sleeper.wake();
      await settle();
    },
  };
}

/** A save that records the state it wrote, and when it started, and finishes when the test says so. */
function slowStore(time: ReturnType<typeof manualClock>) {
  const written: { state: number; startedAt: number }[] = [];
  const finishers: (() => void)[] = [];
  let state = 0;
  return {
    written,
    started: () => finishers.length,
    set: (value: number) => (state = value),
    save: () =>
      new Promise<void>((resolve) => {
        const entry = { state, startedAt: time.now() };
        finishers.push(() => {
          written.push(entry);
          resolve();
        });
      }),
    /** Lets the oldest running save take `ms` and end. */
    finishAfter: async (ms: number) => {
      await time.advance(ms);
      finishers.shift()?.();
      await settle();
    },
  };
}

function setUp(options: { after?: Promise<void>; minimumPauseMs?: number } = {}) {
  const time = manualClock();
  const store = slowStore(time);
  const failures: unknown[] = [];
  const saves = new CoalescedSaves(store.save, (failure) => failures.push(failure), {
    after: options.after,
    minimumPauseMs: () => options.minimumPauseMs ?? 0,
    clock: time.clock,
  });
  const ask = (state: number) => {
    store.set(state);
    saves.request();
  };
  return { time, store, saves, failures, ask };
}

describe("coalesced saves", () => {
  it("writes the first state at once, then only the newest of those that waited", async () => {
    const { store, saves, ask } = setUp();
    for (const value of [1, 2, 3, 4]) ask(value);
    const flushed = saves.flush();
    await store.finishAfter(0);
    await store.finishAfter(0);
    await flushed;
    expect(store.written.map((entry) => entry.state)).toEqual([1, 4]);
  });

  it.each([
    ["a quick save", 2, 0, 8],
    ["a slow save", 150, 0, 600],
    ["an instant save", 0, 0, 0],
    ["a quick save of a large row", 2, 500, 500],
    ["a slow save of a large row", 150, 500, 600],
  ])(
    "waits four times the last save's duration after it ended, and at least the row's pause: %s",
    async (_, duration, minimumPauseMs, pause) => {
      const { time, store, ask } = setUp({ minimumPauseMs });
      ask(1);
      await store.finishAfter(duration);
      const ended = time.now();
      ask(2);
      await settle();
      if (pause > 0) {
        expect(store.started()).toBe(0);
        await time.advance(pause - 1);
        ask(3);
        expect(store.started()).toBe(0);
        await time.advance(1);
      }
      expect(store.started()).toBe(1);
      await store.finishAfter(duration);
      expect(store.written).toEqual([
        { state: 1, startedAt: 0 },
        { state: pause > 0 ? 3 : 2, startedAt: ended + pause },
      ]);
    },
  );

  it.each([
    ["a short chat", 10_000, 3.3],
    ["a chat of 3 MB", 3_000_000, 1000],
    ["a chat of 6 MB", 6_000_000, 2000],
    ["a chat of 50 MB", 50_000_000, 2000],
  ])("pauses after each save of %s in proportion to its size, two seconds at most", (_, bytes, pause) => {
    expect(rowPauseMs(bytes)).toBeCloseTo(pause, 1);
  });

  it("asks the row's pause after each save, so a row that grows pauses longer", async () => {
    const time = manualClock();
    const store = slowStore(time);
    let rowPause = 10;
    const saves = new CoalescedSaves(store.save, () => undefined, {
      minimumPauseMs: () => rowPause,
      clock: time.clock,
    });
    const ask = (state: number) => {
      store.set(state);
      saves.request();
    };
    ask(1);
    await store.finishAfter(0);
    ask(2);
    await time.advance(10);
    expect(store.started()).toBe(1);
    rowPause = 500;
    await store.finishAfter(0);
    ask(3);
    await time.advance(499);
    expect(store.started()).toBe(0);
    await time.advance(1);
    expect(store.started()).toBe(1);
  });

  it("writes the waiting state at once when flushed, without the pause", async () => {
    const { time, store, saves, ask } = setUp();
    ask(1);
    await store.finishAfter(100);
    ask(2);
    await time.advance(10);
    const flushed = saves.flush();
    await settle();
    expect(store.started()).toBe(1);
    await store.finishAfter(100);
    await flushed;
    expect(store.written).toEqual([
      { state: 1, startedAt: 0 },
      { state: 2, startedAt: 110 },
    ]);
  });

  it("starts the first save once the write before it has ended", async () => {
    let finishWrite = (): void => undefined;
    const after = new Promise<void>((resolve) => (finishWrite = resolve));
    const { store, saves, ask } = setUp({ after });
    ask(1);
    ask(2);
    await settle();
    expect(store.started()).toBe(0);
    finishWrite();
    await settle();
    expect(store.started()).toBe(1);
    const flushed = saves.flush();
    await store.finishAfter(5);
    await flushed;
    expect(store.written.map((entry) => entry.state)).toEqual([2]);
  });

  it("fails with the write before it, asked to save or not, and saves nothing", async () => {
    const refused = new Error("disk full");
    const { store, saves, failures, ask } = setUp({ after: Promise.reject(refused) });
    await settle();
    expect(failures).toEqual([refused]);
    ask(1);
    await expect(saves.flush()).rejects.toBe(refused);
    expect(store.started()).toBe(0);
    expect(failures).toEqual([refused]);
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
