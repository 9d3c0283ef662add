import { logger } from "@/data/logger";

/** Logs a failed export and words it for the notification; bridge failures carry no message. */
export function exportFailureText(failure: unknown): string {
  logger.error(failure);
  return `Export failed: ${failure instanceof Error ? failure.message : "Unknown error"}`;
}
