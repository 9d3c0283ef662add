// The harness on a private session bus where a Secret Service holds its name but never answers,
// as a locked keyring does while its unlock prompt waits: every credential-store call times out.
import { spawn, type ChildProcess } from "node:child_process";
import { createInterface } from "node:readline";
import { startHarness, type Harness } from "./harness";
import { suiteValue } from "./suite-value";

// Owns the name and then never reads its connection, so no call gets an answer, not even an error.
const silentOwner = `
import dbus, sys, time
bus = dbus.SessionBus()
bus.request_name("org.freedesktop.secrets")
print("ready", flush=True)
time.sleep(1e6)
`;

function firstLine(child: ChildProcess, what: string): Promise<string> {
  return new Promise((resolve, reject) => {
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`${what} exited with ${code}`)));
    createInterface({ input: child.stdout! }).once("line", resolve);
  });
}

async function stopChild(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((done) => child.once("exit", done));
  child.kill("SIGTERM");
  await exited;
}

export const SILENT_STORE_TIMEOUT_MS = 300;

export function useHarnessWithSilentSecretService(): Harness {
  return suiteValue(
    async () => {
      // Its complaint that it may not raise its file limit is noise in a container.
      const daemon = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
        stdio: ["ignore", "pipe", "ignore"],
      });
      const address = (await firstLine(daemon, "dbus-daemon")).trim();
      const owner = spawn("/usr/bin/python3", ["-c", silentOwner], {
        stdio: ["ignore", "pipe", "inherit"],
        env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
      });
      await firstLine(owner, "the silent Secret Service");
      const harness = await startHarness({
        env: { DBUS_SESSION_BUS_ADDRESS: address },
        secretTimeoutMs: SILENT_STORE_TIMEOUT_MS,
      });
      return {
        ...harness,
        async stop() {
          await harness.stop();
          await stopChild(owner);
          await stopChild(daemon);
        },
      };
    },
    (harness) => harness.stop(),
  );
}
