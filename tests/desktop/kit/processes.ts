// The program's own processes, read from /proc: WebKit's web process below it and how far it has
// started.
import { readdirSync, readFileSync } from "node:fs";

/** The web processes below the program (its view's, and any it spawned). */
export function webProcesses(programPid: number): number[] {
  const parents = new Map<number, number>();
  const names = new Map<number, string>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      names.set(Number(entry), stat.slice(stat.indexOf("(") + 1, close));
      parents.set(Number(entry), Number(stat.slice(close + 2).split(" ")[1]));
    } catch {
      // Ended meanwhile.
    }
  }
  const below = (pid: number) => {
    for (let at = parents.get(pid); at; at = parents.get(at)) if (at === programPid) return true;
    return false;
  };
  return [...names].filter(([pid, name]) => name.startsWith("WebKitWebProces") && below(pid)).map(([pid]) => pid);
}

/** The process's threads; 0 once it has ended. */
export function threadCount(pid: number): number {
  try {
    return readdirSync(`/proc/${pid}/task`).length;
  } catch {
    return 0;
  }
}
