// Starts the real program for WebDriver: the program with its inspector address and our
// automation switch, in throw-away folders on the run's virtual screen and private bus, and one
// WebKitWebDriver attached to it. Every start is a fresh process; pass `folders` to start again
// on the same data.
import { spawn, type ChildProcess } from "node:child_process";
import { rmSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { Capabilities, WebDriver } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";
import { inject } from "vitest";
import { startFakeOpenAI, type FakeOpenAI } from "../../../tools/fake-openai/server";
import { serviceEnvironment, startFakeService, type FakeService } from "../../../tools/fake-service/server";
import { throwAwayFolders } from "../../smoke/support.mjs";
import { runSql, type Statement } from "./database";
import { buildDir } from "./paths";
import { frameReady, open, writeStorage } from "./screen";
import { waitForValue, waitUntil } from "./wait";

export interface Folders {
  root: string;
  env: NodeJS.ProcessEnv;
}

export interface StartOptions {
  /** The executable in the build folder; default `lumivox`. */
  program?: string;
  /** Folders of an earlier start, to start again on the same data. */
  folders?: Folders;
  /** Our automation switch; only a test that a start without it is refused turns it off. */
  automationSwitch?: boolean;
  /** Time to get a WebDriver session; a refused session shows as none within it. */
  sessionTimeoutMs?: number;
  /**
   * Rows to write before the page starts on them: the page loads once (making the database), the
   * statements run through its SQL service, then the page loads `path` afresh.
   */
  seed?: Statement[];
  /** Local storage entries of the page's origin, written with the seed. */
  storage?: Record<string, string>;
  /** Where the page starts after seeding; default "/". */
  path?: string;
  /** Starts a fake OpenAI-compatible server for this program, stopped with it. */
  modelServer?: boolean;
  /** Starts a fake of the maker's service and points the program at it; stopped with it. */
  service?: boolean;
  /** False starts the program on a session bus where nothing answers: no Secret Service. */
  secretService?: boolean;
  /** Runs once the process is spawned, before the WebDriver session is asked for. */
  whenSpawned?: (pid: number) => Promise<void>;
}

export type ExitStatus = number | NodeJS.Signals;

export interface Program {
  driver: WebDriver;
  folders: Folders;
  /** Everything the program wrote to standard output and error so far (its log lines too). */
  output(): string;
  /** Settles with the exit status, or the signal that ended the process. */
  exited: Promise<ExitStatus>;
  running(): boolean;
  /** A file in the program's data folder, e.g. `data.db`. */
  dataFile(name: string): string;
  /** The fake model server, when the start asked for one. */
  modelServer?: FakeOpenAI;
  /** The fake of the maker's service, when the start asked for one. */
  service?: FakeService;
  /**
   * Starts the executable once more as a person would, with the same folders and arguments such
   * as a link; answers its exit status (a second launch hands its arguments over and ends).
   */
  launchAgain(args: string[]): Promise<ExitStatus>;
  /** Kills the process at once, as a crash would; settles once it has ended. Call stop() after. */
  kill(): Promise<ExitStatus>;
  /** Ends the process, its driver and its model server; the folders stay. Safe to call twice. */
  stop(): Promise<void>;
}

const dataFolderName = "com.lumivox.Lumivox";

export function freshFolders(): Folders {
  const folders = throwAwayFolders("desktop");
  // WebDriver's screenshot never answers with the software renderer's DMA-BUF switch set.
  delete folders.env.WEBKIT_DISABLE_DMABUF_RENDERER;
  // Mesa's software GL, all a machine without a GPU has, now and then crashes under WebKit's GPU
  // painting and ends the driver's session; painting on the CPU keeps the runs whole.
  folders.env.WEBKIT_SKIA_ENABLE_CPU_RENDERING = "1";
  return folders;
}

/** Removes the folders of a start. */
export function removeFolders(folders: Folders): void {
  // WebKit's helper processes may still write their caches for a moment after the program ends.
  rmSync(folders.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as { port: number };
      server.close(() => done(port));
    });
  });
}

function collectOutput(child: ChildProcess): () => string {
  let text = "";
  child.stdout?.on("data", (chunk: Buffer) => (text += chunk.toString()));
  child.stderr?.on("data", (chunk: Buffer) => (text += chunk.toString()));
  return () => text;
}

function exitOf(child: ChildProcess): Promise<ExitStatus> {
  return new Promise((done) => child.once("exit", (code, signal) => done(code ?? signal ?? "SIGKILL")));
}

const isRunning = (child: ChildProcess) => child.exitCode === null && child.signalCode === null;

async function end(child: ChildProcess, exited: Promise<unknown>): Promise<void> {
  if (isRunning(child)) child.kill("SIGTERM");
  await exited;
}

/**
 * Asks the driver for a session until one is made or the time is up. A program that refuses
 * automation never answers the request, so each attempt gets only the time that is left.
 */
async function openSession(driverUrl: string, timeoutMs: number, alive: () => boolean): Promise<WebDriver> {
  const deadline = Date.now() + timeoutMs;
  let lastError: unknown = "no answer";
  while (Date.now() < deadline) {
    if (!alive()) throw new Error("the program or its driver ended before a session was made");
    const candidate = WebDriver.createSession(
      new Executor(new HttpClient(driverUrl)),
      new Capabilities({ "webkitgtk:browserOptions": {} }),
    );
    // The driver object comes at once; the session settles behind it.
    const settled = candidate.getSession().then(
      () => true,
      (error: unknown) => {
        lastError = error;
        return false;
      },
    );
    let timer: NodeJS.Timeout | undefined;
    const outOfTime = new Promise<false>((done) => (timer = setTimeout(() => done(false), deadline - Date.now())));
    const made = await Promise.race([settled, outOfTime]);
    clearTimeout(timer);
    if (made) return candidate;
    if (Date.now() < deadline) await new Promise((done) => setTimeout(done, 50));
  }
  throw new Error(`no WebDriver session within ${timeoutMs} ms (last answer: ${String(lastError)})`);
}

const pageEnd = /The page's web process ended \([^)]*\)/;

/**
 * Makes a command that WebKit's web process ended under say so. The driver answers it with an
 * empty message (keys being typed) or an unrelated one ("Could not parse script result"), while
 * the program logs the end a moment later.
 */
function namePageEnds(driver: WebDriver, output: () => string, running: () => boolean): void {
  const execute = driver.execute.bind(driver);
  driver.execute = async (command) => {
    const from = output().length;
    try {
      return await execute(command);
    } catch (error) {
      const ended = await waitForValue(
        async () => pageEnd.exec(output().slice(from))?.[0],
        (found) => found !== undefined || !running(),
        { timeoutMs: 1000, intervalMs: 20 },
      ).catch(() => undefined);
      if (ended && error instanceof Error)
        error.message = `${ended} during this command: ${error.message || error.name}`;
      throw error;
    }
  };
}

async function launchAgain(executable: string, environment: NodeJS.ProcessEnv, args: string[]): Promise<ExitStatus> {
  // Not a program for WebDriver: only the first one is driven.
  const { WEBKIT_INSPECTOR_SERVER: _server, LUMIVOX_AUTOMATION: _switch, ...plain } = environment;
  const second = spawn(executable, args, { env: plain, stdio: "ignore" });
  return exitOf(second);
}

export async function startProgram(options: StartOptions = {}): Promise<Program> {
  const { display, busAddress, shaderCache } = inject("desktop");
  const folders = options.folders ?? freshFolders();
  const [inspectorPort, driverPort] = [await freePort(), await freePort()];
  const service = options.service ? await startFakeService() : undefined;
  const executable = join(buildDir, options.program ?? "lumivox");
  const environment: NodeJS.ProcessEnv = {
    ...folders.env,
    DISPLAY: display,
    DBUS_SESSION_BUS_ADDRESS: options.secretService === false ? "unix:path=/nonexistent/lumivox-test-bus" : busAddress,
    MESA_SHADER_CACHE_DIR: shaderCache,
    WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}`,
    ...(options.automationSwitch === false ? {} : { LUMIVOX_AUTOMATION: "1" }),
    ...(service ? serviceEnvironment(service) : {}),
  };
  const child = spawn(executable, [], { env: environment, stdio: ["ignore", "pipe", "pipe"] });
  const output = collectOutput(child);
  const exited = exitOf(child);
  const webDriver = spawn("WebKitWebDriver", [`--port=${driverPort}`, `--target=127.0.0.1:${inspectorPort}`], {
    stdio: "ignore",
  });
  const driverExited = exitOf(webDriver);
  const modelServer = options.modelServer ? await startFakeOpenAI() : undefined;
  const stop = async () => {
    await end(child, exited);
    await end(webDriver, driverExited);
    await modelServer?.stop();
    await service?.stop();
  };
  try {
    if (options.whenSpawned && child.pid !== undefined) await options.whenSpawned(child.pid);
    const driver = await openSession(`http://127.0.0.1:${driverPort}`, options.sessionTimeoutMs ?? 30000, () =>
      [child, webDriver].every(isRunning),
    );
    namePageEnds(driver, output, () => isRunning(child));
    await frameReady(driver);
    // Tests begin once the first page has shown its first screen, never while it still starts up.
    await waitUntil(() => output().includes("First screen shown"), { timeoutMs: 30000, what: "the first screen" });
    if (options.seed || options.storage) {
      await runSql(driver, options.seed ?? []);
      await writeStorage(driver, options.storage ?? {});
      await open(driver, options.path ?? "/");
    }
    return {
      driver,
      folders,
      output,
      exited,
      running: () => isRunning(child),
      launchAgain: (args) => launchAgain(executable, environment, args),
      dataFile: (name) => join(folders.env.XDG_DATA_HOME!, dataFolderName, name),
      modelServer,
      service,
      kill: () => {
        child.kill("SIGKILL");
        return exited;
      },
      stop,
    };
  } catch (error) {
    await stop();
    if (!options.folders) removeFolders(folders);
    throw new Error(`${(error as Error).message}\nprogram output:\n${output()}`);
  }
}

/** Waits for the process to end by itself (after Ctrl+Q, a close command...). */
export async function exitStatus(program: Program, timeoutMs = 20000): Promise<ExitStatus> {
  let timer: NodeJS.Timeout | undefined;
  const timeout = new Promise<never>((_, fail) => {
    timer = setTimeout(() => fail(new Error(`the program did not end within ${timeoutMs} ms`)), timeoutMs);
  });
  try {
    return await Promise.race([program.exited, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

/**
 * Runs an action that ends the program (a key, a click on a close button) and returns the exit
 * status. The session ends with the window, so the action's own answer may be lost: that is
 * no failure once the process has ended.
 */
export async function endWith(program: Program, action: () => Promise<unknown>): Promise<ExitStatus> {
  const acted = action().catch(() => undefined);
  const status = await exitStatus(program);
  await acted;
  return status;
}
