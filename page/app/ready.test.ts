// @vitest-environment happy-dom
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { expect, it, vi } from "vitest";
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

it.each([
  ["the first screen is ready", "reportFirstScreen"],
  ["a failure must be seen", "revealPage"],
] as const)("starts waiting work only once the page is shown because %s", async (_when, reveal) => {
  vi.resetModules();
  const ready = await import("./ready");
  let started = false;
  void ready.pageRevealed().then(() => (started = true));
  await new Promise((done) => setTimeout(done, 100));
  expect(started).toBe(false);
  ready[reveal]();
  await expect.poll(() => started).toBe(true);
});
