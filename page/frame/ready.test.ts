// @vitest-environment happy-dom
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { expect, it } from "vitest";
import { useHarness } from "@/testing/harness";
import { useHarnessOrigin } from "@/testing/harness-origin";
import { reportFirstScreen } from "./ready";

const harness = useHarness();
useHarnessOrigin(harness);

it("logs the first screen's time once, as one text", async () => {
  const logLines = () =>
    readFileSync(join(harness.dataRoot, "data/com.lumivox.Lumivox/logs/Lumivox.log"), "utf8").trimEnd().split("\n");
  reportFirstScreen();
  reportFirstScreen();
  await expect.poll(() => logLines().filter((line) => line.includes("First screen shown")).length).toBe(1);
  expect(logLines().find((line) => line.includes("First screen shown"))).toMatch(
    /\[INFO\] \["First screen shown after \d+ ms"\]$/,
  );
});
