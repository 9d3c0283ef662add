// What a chat session reads from the settings groups. The chat screen hands it over when the
// session is made; the session reads its fields each time it needs them, so a change applies to
// the next use.

import type { SummaryOptions } from "@/data/summary-options";

export interface SessionSettings {
  /** The active template's id (`settings.template`); none means the built-in template. */
  readonly template: string | undefined;
  readonly summarization: SummaryOptions;
}
