// A theme picked in Settings applies at once and is the one shown after a restart.
import { afterEach, describe, expect, it } from "vitest";
import { choose, endWith, Key, open, press, removeFolders, startProgram, waitForValue, type Program } from "./kit";

const shownTheme = (program: Program) =>
  program.driver.executeScript<{ theme: string | null; background: string }>(
    "return { theme: document.documentElement.getAttribute('data-theme'), background: getComputedStyle(document.body).backgroundColor }",
  );

describe("the colour theme", () => {
  const started: Program[] = [];
  afterEach(async () => {
    for (const program of started) await program.stop();
    if (started[0]) removeFolders(started[0].folders);
    started.length = 0;
  });

  it("changes live from Settings and stays after a restart", async () => {
    const first = await startProgram();
    started.push(first);
    const cyber = await shownTheme(first);
    expect(cyber.theme).toBe("cyber");

    await open(first.driver, "/settings");
    await choose(first.driver, "Theme", "dracula");
    const dracula = await waitForValue(
      () => shownTheme(first),
      (shown) => shown.theme === "dracula",
      { what: "the dracula theme" },
    );
    expect(dracula.background).not.toBe(cyber.background);
    expect(await endWith(first, () => press(first.driver, Key.CONTROL, "q"))).toBe(0);

    const second = await startProgram({ folders: first.folders });
    started.push(second);
    expect(await shownTheme(second)).toEqual(dracula);
  });
});
