// @vitest-environment happy-dom
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { expect, it } from "vitest";
import { useHarness } from "@/testing/harness";
import { useHarnessOrigin } from "@/testing/harness-origin";
import { hideUntilFirstScreen, reportFirstScreen, revealPage } from "./ready";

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

it.each([
  ["the first screen is ready", reportFirstScreen],
  ["a failure must be seen", revealPage],
])("keeps the mounted page out of layout until %s", (_when, reveal) => {
  const mount = document.createElement("div");
  hideUntilFirstScreen(mount);
  expect(mount.style.display).toBe("none");
  reveal();
  expect(mount.style.display).toBe("");
});
