import { randomUUID } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startHarness, useHarness, type Harness } from "../testing/harness";
import { deleteSecret, getSecret, setSecret } from "./secrets";

const keyring = Boolean(process.env.DBUS_SESSION_BUS_ADDRESS);

describe("credential store against the harness", () => {
  useHarness();

  it.skipIf(!keyring)("stores, reads, replaces and removes a secret in the real keyring", async () => {
    const name = `preset-${randomUUID()}`;
    expect(await getSecret(name)).toBeNull();
    await setSecret(name, "sk-first");
    await setSecret(name, "sk-second ✓");
    expect(await getSecret(name)).toBe("sk-second ✓");
    await deleteSecret(name);
    expect(await getSecret(name)).toBeNull();
    await deleteSecret(name);
  });

  it("rejects a missing entry name with a plain text", async () => {
    const failure: unknown = await getSecret("").then(
      () => "resolved",
      (reason: unknown) => reason,
    );
    expect(failure).toBe("invalid args `name` for command `secret_get`: expected a non-empty string");
  });
});

describe("credential store without a Secret Service", () => {
  let harness: Harness;
  let savedBus: string | undefined;
  beforeAll(async () => {
    savedBus = process.env.DBUS_SESSION_BUS_ADDRESS;
    process.env.DBUS_SESSION_BUS_ADDRESS = "unix:path=/nonexistent/lumivox-test-bus";
    harness = await startHarness();
  });
  afterAll(async () => {
    await harness.stop();
    if (savedBus === undefined) delete process.env.DBUS_SESSION_BUS_ADDRESS;
    else process.env.DBUS_SESSION_BUS_ADDRESS = savedBus;
  });

  it("fails every command with a text that says no Secret Service answered", async () => {
    const attempts = [
      () => setSecret("preset", "s3cret-value"),
      () => getSecret("preset"),
      () => deleteSecret("preset"),
    ];
    for (const attempt of attempts) {
      const failure: unknown = await attempt().then(
        () => "resolved",
        (reason: unknown) => reason,
      );
      expect(failure).toMatch(/^no Secret Service answered: /);
      expect(String(failure)).not.toContain("s3cret-value");
    }
  });
});
