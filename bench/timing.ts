// Medians of timed runs, for benchmarks in Node and in the page alike: nothing here imports.

export function median(values: number[]): number {
  return [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
}

/** The median time of `rounds` runs after one unmeasured run. */
export async function medianMs(rounds: number, run: (round: number) => Promise<unknown>): Promise<number> {
  await run(-1);
  const times: number[] = [];
  for (let round = 0; round < rounds; round += 1) {
    const started = performance.now();
    await run(round);
    times.push(performance.now() - started);
  }
  return median(times);
}
