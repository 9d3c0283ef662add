// Starts the loopback harness (the real C++ services) for a test file and points the page's
// bindings at it.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { configureBridge } from "../shell/bridge";
import { suiteValue } from "./suite-value";

export interface Harness {
  url: string;
  token: string;
  dataRoot: string;
  /** The process, for its counters in /proc. */
  pid: number;
  /** Headers that authorise a request from a test. */
  headers: Record<string, string>;
  stop(): Promise<void>;
  /** Ends the process at once with SIGKILL, as a crash would; the data folder stays. */
  kill(): Promise<void>;
}

export function harnessBinary(): string {
  const buildDir = process.env.LUMIVOX_BUILD_DIR ?? "build/test";
  return resolve(buildDir, "tools/harness/lumivox-harness");
}

export interface HarnessOptions {
  dataRoot?: string;
  bind?: boolean;
  /** Extra environment, such as loopback service URLs. */
  env?: Record<string, string>;
  /** How long a credential-store call may wait before it fails (the program waits 30 s). */
  secretTimeoutMs?: number;
  /** A link the page finds as the program's launch link. */
  launchUrl?: string;
}

export async function startHarness(options: HarnessOptions = {}): Promise<Harness> {
  const dataRoot = options.dataRoot ?? mkdtempSync(join(tmpdir(), "lumivox-harness-"));
  const args = ["--data-root", dataRoot];
  if (options.secretTimeoutMs !== undefined) args.push("--secret-timeout-ms", String(options.secretTimeoutMs));
  if (options.launchUrl !== undefined) args.push("--launch-url", options.launchUrl);
  const child: ChildProcess = spawn(harnessBinary(), args, {
    stdio: ["ignore", "pipe", "inherit"],
    env: { ...process.env, LANG: "C.UTF-8", ...options.env },
  });
  const started = await new Promise<{ url: string; token: string }>((resolveStart, reject) => {
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`harness exited with ${code}`)));
    const lines = createInterface({ input: child.stdout! });
    lines.on("line", (line) => {
      if (line.startsWith("{")) resolveStart(JSON.parse(line) as { url: string; token: string });
    });
  });
  const headers = { "Lumivox-Token": started.token };
  if (options.bind !== false) configureBridge(started.url, headers);
  return {
    ...started,
    dataRoot,
    pid: child.pid!,
    headers,
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((done) => child.once("exit", done));
        child.kill("SIGTERM");
        await exited;
      }
      if (!options.dataRoot) rmSync(dataRoot, { recursive: true, force: true });
    },
    async kill() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const exited = new Promise((done) => child.once("exit", done));
      child.kill("SIGKILL");
      await exited;
    },
  };
}

/** The harness for the enclosing suite: started before its tests, stopped after them. */
export function useHarness(options: () => HarnessOptions = () => ({})): Harness {
  return suiteValue(
    () => startHarness(options()),
    (harness) => harness.stop(),
  );
}

/** Asks the harness to emit a native event, as the program would. */
export async function emitNativeEvent(harness: Harness, event: string, payload: unknown): Promise<void> {
  const response = await fetch(`${harness.url}/__harness/emit`, {
    method: "POST",
    headers: harness.headers,
    body: JSON.stringify({ event, payload }),
  });
  if (!response.ok) throw new Error(`emit failed: ${response.status}`);
}
