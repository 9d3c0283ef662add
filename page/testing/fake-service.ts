// The fake of the maker's service and a harness whose page is pointed at it, for a suite.
import { startFakeService, type FakeService } from "../../tools/fake-service/server";
import { startHarness, type Harness } from "./harness";
import { suiteValue } from "./suite-value";

export interface ServiceRig {
  service: FakeService;
  harness: Harness;
}

/** The environment that points a harness or a test build of the program at `service`. */
export function serviceEnvironment(service: FakeService): Record<string, string> {
  return {
    LUMIVOX_SERVICE_BASE_URL: service.url,
    LUMIVOX_GENERATION_SERVICE_URL: service.generationUrl,
    LUMIVOX_SIGN_UP_URL: `${service.url}/sign-up`,
  };
}

export async function startServiceRig(): Promise<ServiceRig> {
  const service = await startFakeService();
  const harness = await startHarness({ env: serviceEnvironment(service) });
  return { service, harness };
}

/** The fake service and a harness using it, for the enclosing suite. */
export function useServiceRig(): ServiceRig {
  return suiteValue(startServiceRig, async (rig) => {
    await rig.harness.stop();
    await rig.service.stop();
  });
}
