import { logger } from "@/data/logger";

let reported = false;

/** One log entry when the first screen is on display: start-up time is measured by it. */
export function reportFirstScreen(): void {
  if (reported) return;
  reported = true;
  requestAnimationFrame(() => logger.info(`First screen shown after ${Math.round(performance.now())} ms`));
}
