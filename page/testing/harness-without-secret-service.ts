// The harness on a session bus where nothing answers, as on a desktop without a Secret Service.
// It works the same inside and outside scripts/with-keyring.
import { startHarness, type Harness } from "./harness";
import { suiteValue } from "./suite-value";

export function useHarnessWithoutSecretService(): Harness {
  return suiteValue(
    async () => {
      const savedBus = process.env.DBUS_SESSION_BUS_ADDRESS;
      process.env.DBUS_SESSION_BUS_ADDRESS = "unix:path=/nonexistent/lumivox-test-bus";
      try {
        return await startHarness();
      } finally {
        if (savedBus === undefined) delete process.env.DBUS_SESSION_BUS_ADDRESS;
        else process.env.DBUS_SESSION_BUS_ADDRESS = savedBus;
      }
    },
    (harness) => harness.stop(),
  );
}
