// Starting and ending the real program under WebDriver.
import { afterEach, describe, expect, it } from "vitest";
import {
  byRole,
  endWith,
  Key,
  press,
  readDatabase,
  removeFolders,
  startProgram,
  type Program,
  waitForPath,
} from "./kit";

describe("the program's life", () => {
  let program: Program | undefined;
  afterEach(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
    program = undefined;
  });

  it("opens Getting Started on a first start and ends with status 0 on Ctrl+Q, its data kept", async () => {
    program = await startProgram();
    const { driver } = program;
    await byRole(driver, "heading", "Welcome to Lumivox");
    await waitForPath(driver, "/intro");

    expect(await endWith(program, () => press(driver, Key.CONTROL, "q"))).toBe(0);
    expect(readDatabase(program, "SELECT count(*) AS characters FROM characters")).toEqual([{ characters: 1 }]);
  });
});

describe("automation", () => {
  // A session comes in well under a second when allowed; a refused one never comes.
  it.each([
    ["the program as a release build has it, even with the switch", "lumivox-without-automation", true],
    ["the test build started without our switch", "lumivox", false],
  ])("%s refuses a WebDriver session", async (_name, executable, automationSwitch) => {
    const failure = await startProgram({ program: executable, automationSwitch, sessionTimeoutMs: 4000 }).then(
      () => null,
      (error: Error) => error.message,
    );
    expect(failure).toMatch(/^no WebDriver session within 4000 ms/);
    // It started as usual all the same.
    expect(failure).toContain("Database path: ");
  });
});
