import { describe, expect, it, vi } from "vitest";
import { emitNativeEvent, useHarness } from "../testing/harness";
import { answerWindowClose, beforeWindowClose } from "./window";

const harness = useHarness();

async function windowClosed(): Promise<boolean> {
  const response = await fetch(`${harness.url}/__harness/state`, { headers: harness.headers });
  return ((await response.json()) as { windowClosed: boolean }).windowClosed;
}

describe("the window's close", () => {
  it("waits for the work before it, failing work included, then closes; work taken back is not run", async () => {
    const unlisten = await answerWindowClose();
    let finish = (): void => undefined;
    let started = (): void => undefined;
    const running = new Promise<void>((resolve) => (started = resolve));
    const takenBack = vi.fn(() => Promise.resolve());
    const forgetSlow = beforeWindowClose(() => {
      started();
      return new Promise<void>((resolve) => (finish = resolve));
    });
    const forgetFailing = beforeWindowClose(() => Promise.reject(new Error("the store refused")));
    beforeWindowClose(takenBack)();
    try {
      await emitNativeEvent(harness, "window-close-requested", null);
      await running;
      expect(await windowClosed()).toBe(false);
      finish();
      await vi.waitFor(async () => expect(await windowClosed()).toBe(true));
      expect(takenBack).not.toHaveBeenCalled();
    } finally {
      forgetSlow();
      forgetFailing();
      unlisten();
    }
  });
});
