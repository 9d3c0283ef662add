// The bridge benchmarks' results: each path's time beside a floor that bridge_floors measures in
// the same run, gathered into one table.
import { execFileSync } from "node:child_process";
import { join } from "node:path";

/** bridge_floors of a benchmark build folder, and a runner answering the milliseconds it prints. */
export function bridgeFloors(buildDir: string): { program: string; measure(...args: string[]): number } {
  const program = join(buildDir, "bench/bridge/bridge_floors");
  return { program, measure: (...args) => Number(execFileSync(program, args, { encoding: "utf8" }).trim()) };
}

export type FloorRow = { path: string; "floor ms": number; ratio: number; target: string } & Record<string, unknown>;

/** Rows of one path each; `timeColumn` names the column of the path's own time. */
export function floorTable(timeColumn: string) {
  const rows: FloorRow[] = [];
  const report = (path: string, ms: number, floorMs: number, target: string): void => {
    rows.push({
      path,
      [timeColumn]: Number(ms.toFixed(3)),
      "floor ms": Number(floorMs.toFixed(3)),
      ratio: Number((ms / floorMs).toFixed(2)),
      target,
    });
  };
  return { rows, report };
}
