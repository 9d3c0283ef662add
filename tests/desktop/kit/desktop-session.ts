// Vitest's global set-up: one virtual screen and one private D-Bus session with an unlocked
// keyring (scripts/with-keyring) for the whole run, so a single test file runs from any shell.
import { spawn, type ChildProcess } from "node:child_process";
import { once } from "node:events";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { TestProject } from "vitest/node";

declare module "vitest" {
  export interface ProvidedContext {
    desktop: { display: string; busAddress: string; shaderCache: string };
  }
}

const withKeyring = fileURLToPath(new URL("../../../scripts/with-keyring", import.meta.url));

/** Reads the first line a child writes on the given stream. */
function firstLine(child: ChildProcess, stream: NodeJS.ReadableStream, what: string): Promise<string> {
  return new Promise((done, fail) => {
    let text = "";
    stream.on("data", (chunk: Buffer) => {
      text += chunk.toString();
      if (text.includes("\n")) done(text.split("\n")[0]!.trim());
    });
    child.once("exit", (code) => fail(new Error(`${what} ended with ${code} before it was ready`)));
    child.once("error", fail);
  });
}

async function stop(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill("SIGTERM");
  await once(child, "exit");
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  // Xvfb picks a free display and names it on fd 3.
  const screen = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const display = `:${await firstLine(screen, screen.stdio[3] as NodeJS.ReadableStream, "Xvfb")}`;
  // The bus lives while its child does; the child waits for its standard input to close.
  const bus = spawn(withKeyring, ["sh", "-c", 'echo "$DBUS_SESSION_BUS_ADDRESS"; exec cat >/dev/null'], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const busAddress = await firstLine(bus, bus.stdout!, "the private D-Bus session");
  // One shader cache for every start of the run: later starts skip compiling, and no helper
  // process writes into a test's folders after the test has removed them.
  const shaderCache = mkdtempSync(join(tmpdir(), "lumivox-desktop-shaders-"));
  project.provide("desktop", { display, busAddress, shaderCache });
  return async () => {
    bus.stdin!.end();
    await once(bus, "exit");
    await stop(screen);
    rmSync(shaderCache, { recursive: true, force: true });
  };
}
