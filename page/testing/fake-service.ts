// The fake of the maker's service and a harness whose page is pointed at it, for a suite.
import { serviceEnvironment, startFakeService, type FakeService } from "../../tools/fake-service/server";
import { startHarness, type Harness, type HarnessOptions } from "./harness";
import { suiteValue } from "./suite-value";

export interface ServiceRig {
  service: FakeService;
  harness: Harness;
}

export async function startServiceRig(options: Omit<HarnessOptions, "env"> = {}): Promise<ServiceRig> {
  const service = await startFakeService();
  const harness = await startHarness({ ...options, env: serviceEnvironment(service) });
  return { service, harness };
}

/** The fake service and a harness using it, for the enclosing suite. */
export function useServiceRig(options: Omit<HarnessOptions, "env"> = {}): ServiceRig {
  return suiteValue(
    () => startServiceRig(options),
    async (rig) => {
      await rig.harness.stop();
      await rig.service.stop();
    },
  );
}
