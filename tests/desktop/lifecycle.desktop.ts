// Starting and ending the real program under WebDriver.
import { afterEach, describe, expect, it } from "vitest";
import {
  byRole,
  endWith,
  Key,
  open,
  pageOrigin,
  press,
  readDatabase,
  removeFolders,
  shownText,
  startProgram,
  threadCount,
  type,
  type Program,
  waitForPath,
  waitForValue,
  webProcesses,
} from "./kit";

// WebKit's web process runs one thread while it starts (WebKit ends the program when it ends
// then), about 9 once it has started and waits for the page, and over 20 once it has loaded it.
const startedThreads = 8;
const pageThreads = 20;

// Ends the program's first web process once it has started and before it has loaded the page.
async function endWebProcessBeforeThePage(programPid: number): Promise<void> {
  const [web] = await waitForValue(
    async () => webProcesses(programPid),
    (found) => found.length > 0,
    { intervalMs: 2, what: "the web process" },
  );
  const threads = await waitForValue(
    async () => threadCount(web!),
    (count) => count >= startedThreads,
    { intervalMs: 2, what: "the web process to start" },
  );
  if (threads >= pageThreads) throw new Error(`the web process had ${threads} threads: the page had loaded`);
  process.kill(web!, "SIGKILL");
}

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

describe("a web process that ends at start", () => {
  let program: Program | undefined;
  afterEach(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
  });

  it("loads the page again when it ended before the page had loaded", async () => {
    program = await startProgram({ whenSpawned: endWebProcessBeforeThePage });
    await byRole(program.driver, "heading", "Welcome to Lumivox");
    expect(program.output()).toContain("The page's web process ended (it crashed); the page is reloaded");
  });
});

describe("a web process that ends under a command", () => {
  let program: Program | undefined;
  afterEach(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
  });

  it("fails the command naming the end, where the driver answers with an empty message", async () => {
    let programPid = 0;
    program = await startProgram({ whenSpawned: async (pid) => void (programPid = pid) });
    await open(program.driver, "/hub/login");
    const field = await byRole(program.driver, "textbox", "Username");
    const [web] = webProcesses(programPid);
    // Stopped first, so that the keys are still on their way when it ends.
    process.kill(web!, "SIGSTOP");
    const typing = type(field, `ada${Key.ENTER}`).then(
      () => "typed",
      (error: Error) => error.message,
    );
    await new Promise((done) => setTimeout(done, 300));
    process.kill(web!, "SIGKILL");
    expect(await typing).toMatch(/^The page's web process ended \(it crashed\) during this command: /);
  });
});

describe("a wait that fails", () => {
  let program: Program | undefined;
  afterEach(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
  });

  it("tells how far the page's start-up had come", async () => {
    program = await startProgram();
    await open(program.driver, "/about");
    const failure = await shownText(program.driver, "header h1", "Elsewhere", { timeoutMs: 300 }).then(
      () => "",
      (error: Error) => error.message,
    );
    expect(failure).toMatch(
      /^timed out after 300 ms waiting for "Elsewhere" shown at "header h1"; last value: "About"; page: /,
    );
    expect(JSON.parse(failure.slice(failure.indexOf("; page: ") + "; page: ".length))).toEqual({
      path: "/about",
      readyState: "complete",
      width: 800,
      frame: true,
      title: "About",
      screens: 1,
      firstScreenShown: true,
      startFailure: null,
    });
  });

  it("tells why the page's start failed", async () => {
    program = await startProgram();
    const { driver } = program;
    // A thumbnail cache newer than the page knows refuses to open, and the page cannot start. It
    // is made from a document of the origin that holds no connection to it.
    await driver.get(`${pageOrigin}/oss-licenses.json`);
    await driver.executeAsyncScript(`const done = arguments[0];
      indexedDB.deleteDatabase("cache").onsuccess = () => {
        const opening = indexedDB.open("cache", 2);
        opening.onsuccess = () => { opening.result.close(); done(); };
      };`);
    await driver.get(`${pageOrigin}/about`);
    const failure = await shownText(driver, "header h1", "About", { timeoutMs: 2000 }).then(
      () => "",
      (error: Error) => error.message,
    );
    expect(JSON.parse(failure.slice(failure.indexOf("; page: ") + "; page: ".length))).toMatchObject({
      path: "/about",
      frame: false,
      title: null,
      startFailure: expect.stringMatching(/^Lumivox could not start: .+/),
    });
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
