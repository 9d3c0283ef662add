import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { useHarness } from "../testing/harness";
import { logger, logMessage } from "./logger";

const cyclic: Record<string, unknown> = { name: "loop" };
cyclic.self = cyclic;

describe("page logger message", () => {
  it.each<[string, unknown[], string]>([
    ["a text", ["Creating default user character"], '["Creating default user character"]'],
    ["a text and an error", ["Save failed", new Error("disk full")], '["Save failed","disk full"]'],
    [
      "errors at any depth",
      [{ failure: new TypeError("bad"), list: [new Error("deep")] }],
      '[{"failure":"bad","list":["deep"]}]',
    ],
    ["numbers, null and non-ASCII text", [1, null, "Évening “quoted”"], '[1,null,"Évening “quoted”"]'],
    ["a self-referring value as blank-joined text", ["state", cyclic, 3], "state [object Object] 3"],
    ["a big integer as blank-joined text", ["count", 5n], "count 5"],
    [
      "secrets under credential keys, but not token counts",
      [{ generationKey: "sk-live", apiKey: "k1", bearer_token: "t1", hub_generation_api_key: "k2", totalTokens: 12 }],
      '[{"generationKey":"[redacted]","apiKey":"[redacted]","bearer_token":"[redacted]","hub_generation_api_key":"[redacted]","totalTokens":12}]',
    ],
  ])("writes %s", (_name, values, message) => {
    expect(logMessage(values)).toBe(message);
  });
});

describe("page logger against the native log", () => {
  const harness = useHarness();

  const logLines = () =>
    readFileSync(join(harness.dataRoot, "data/com.lumivox.Lumivox/logs/Lumivox.log"), "utf8").trimEnd().split("\n");

  it("forwards each level without origin and leaves debug entries out", async () => {
    logger.debug("hidden detail");
    logger.info("Creating default user character");
    logger.warn("slow", 2);
    logger.error("Save failed", new Error("disk full"));
    await expect.poll(() => logLines().length).toBe(3);
    const stamp = String.raw`\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]`;
    // Entries are sent side by side, so they may reach the log in any order.
    const lines = logLines().sort((a, b) => a.slice(22).localeCompare(b.slice(22)));
    expect(lines[0]).toMatch(new RegExp(`^${stamp}\\[ERROR\\] \\["Save failed","disk full"\\]$`));
    expect(lines[1]).toMatch(new RegExp(`^${stamp}\\[INFO\\] \\["Creating default user character"\\]$`));
    expect(lines[2]).toMatch(new RegExp(`^${stamp}\\[WARN\\] \\["slow",2\\]$`));
  });
});
