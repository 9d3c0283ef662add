// Component tests under happy-dom reach the harness from its own origin, as the program's page
// reaches the bridge from the page's origin; from any other origin the fetch would be refused.
import { beforeAll } from "vitest";
import type { Harness } from "./harness";

interface HappyDomControl {
  happyDOM: { setURL(url: string): void };
}

export function useHarnessOrigin(harness: Harness): void {
  beforeAll(() => {
    (window as unknown as HappyDomControl).happyDOM.setURL(`${harness.url}/`);
  });
}
