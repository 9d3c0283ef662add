#!/usr/bin/env node
// Start-up and lifecycle of the real program under Xvfb, with the probe page: later launches hand
// over and end with status 0 while the running page receives their deep links, the window state
// survives a restart, and a log folder that cannot be made stops start-up with status 101.
// Every run gets its own temporary HOME and XDG folders.
//   tests/smoke/lifecycle.mjs <build folder>
import { spawn, execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync, writeFileSync, existsSync } from "node:fs";
import { join, resolve } from "node:path";
import { isDeepStrictEqual } from "node:util";
import { checklist } from "./support.mjs";

const buildDir = resolve(process.argv[2] ?? "build/test");
const program = join(buildDir, "lumivox-smoke");
const characterUrl = "lumivox://import/character/abcdefgh12";
const listenUrl = "lumivox://probe/listen";
const closeUrl = "lumivox://probe/close";

const { check, freshFolders: freshRoot, finish } = checklist("lifecycle");

function freshFolders() {
  const { root, env } = freshRoot();
  const appData = join(env.XDG_DATA_HOME, "com.lumivox.Lumivox");
  return {
    root,
    env,
    appData,
    stateFile: join(appData, ".window-state.json"),
    logFile: join(appData, "logs", "Lumivox.log"),
  };
}

// Programs still running when a scenario ends; a failed scenario must not leave one behind to
// take over the next scenario's launches as the single running instance.
const running = new Set();

function start(folders, args, executable = program) {
  const child = spawn(executable, args, { env: folders.env, stdio: ["ignore", "pipe", "pipe"] });
  running.add(child);
  const run = { output: "", stdout: "" };
  child.stdout.on("data", (chunk) => {
    run.output += chunk;
    run.stdout += chunk;
  });
  child.stderr.on("data", (chunk) => (run.output += chunk));
  const timer = setTimeout(() => child.kill("SIGKILL"), 60000);
  run.child = child;
  run.exit = new Promise((done) =>
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      running.delete(child);
      done({ code, signal });
    }),
  );
  run.waitFor = async (pattern, timeoutMs = 30000) => {
    for (const end = Date.now() + timeoutMs; Date.now() < end; await sleep(50)) {
      const found = run.stdout.split("\n").find((line) => pattern.test(line));
      if (found) return found;
    }
    return undefined;
  };
  return run;
}

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

async function runToEnd(folders, args, executable = program) {
  const run = start(folders, args, executable);
  const { code, signal } = await run.exit;
  return { code: code ?? signal, output: run.output };
}

const probeData = (line, tag) => (line ? JSON.parse(line.slice(line.indexOf(` ${tag} `) + tag.length + 2)) : undefined);
const probeEvents = (output) =>
  output
    .split("\n")
    .filter((line) => line.includes("] probe-event "))
    .map((line) => probeData(line, "probe-event"));

// Starts a listening probe and waits until its page listens for deep links.
async function startListening(folders) {
  const run = start(folders, [listenUrl]);
  run.ready = probeData(await run.waitFor(/\] probe-ready /), "probe-ready");
  return run;
}

async function closeListening(folders, run) {
  const closer = await runToEnd(folders, [closeUrl]);
  const { code } = await run.exit;
  return closer.code === 0 && code === 0;
}

// A scenario that throws counts as failed, with its reason.
async function scenario(name, body) {
  try {
    await body();
  } catch (error) {
    check(false, `${name}: ${error?.stack ?? error}`);
  } finally {
    const left = [...running];
    for (const child of left) child.kill("SIGKILL");
    await Promise.all(
      left.map(
        (child) =>
          new Promise((done) =>
            child.exitCode !== null || child.signalCode !== null ? done() : child.on("exit", done),
          ),
      ),
    );
  }
}

// A window that closes while xwininfo walks the tree fails that walk ("Bad Window"): walk again.
function windowTree() {
  for (let attempt = 1; ; attempt++) {
    try {
      return execFileSync("xwininfo", ["-root", "-tree"], { stdio: ["ignore", "pipe", "pipe"] }).toString();
    } catch (error) {
      if (attempt === 5) throw error;
    }
  }
}

const mainWindows = () =>
  windowTree()
    .split("\n")
    .filter((line) => /"Lumivox": \(/.test(line));
const windowGeometry = () => {
  const [line] = mainWindows();
  const match = line && /\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/.exec(line);
  return match ? match.slice(1).map(Number) : undefined;
};
const readState = (folders) => JSON.parse(readFileSync(folders.stateFile, "utf8")).main;

// Later launches while the program runs.
await scenario("later launches", async () => {
  const folders = freshFolders();
  const first = await startListening(folders);
  check(
    isDeepStrictEqual(first.ready?.launch, [listenUrl]),
    `get_current answers the launch URL (${JSON.stringify(first.ready?.launch)})`,
  );
  const launches = [
    ["one character import URL", [characterUrl]],
    ["no argument", []],
    ["two URLs", [characterUrl, characterUrl]],
    ["a file path", [join(folders.root, "character.rpkg")]],
  ];
  for (const [what, args] of launches) {
    const later = await runToEnd(folders, args);
    check(later.code === 0, `a later launch with ${what} ends with status 0 (got ${later.code})`);
    check(
      !/probe|Database path/.test(later.output),
      `a later launch with ${what} opens no page and writes no log line`,
    );
  }
  check(mainWindows().length === 1, `only one window exists (${mainWindows().length})`);
  check(await closeListening(folders, first), "the running instance closes on request and ends with status 0");
  const events = probeEvents(first.output).map((event) => event.payload);
  check(
    isDeepStrictEqual(events, [[characterUrl], [closeUrl]]),
    `the running page received only the URLs that follow the rule (${JSON.stringify(events)})`,
  );
  const logLines = readFileSync(folders.logFile, "utf8").split("\n");
  const databaseLines = logLines.filter((line) => line.includes("Database path: "));
  check(
    logLines[0] === databaseLines[0] &&
      databaseLines.length === 1 &&
      databaseLines[0].endsWith(`[INFO] Database path: ${join(folders.appData, "data.db")}`),
    `the start wrote one "Database path: " line, first in the log (${JSON.stringify(databaseLines)})`,
  );
});

// The real program hands over the same way.
await scenario("the real program", async () => {
  const folders = freshFolders();
  const real = join(buildDir, "lumivox");
  const first = start(folders, [], real);
  for (const end = Date.now() + 30000; Date.now() < end && mainWindows().length === 0;) await sleep(100);
  const later = await runToEnd(folders, [characterUrl], real);
  check(
    later.code === 0 && mainWindows().length === 1,
    `a later launch of the real program ends with status 0 and opens no window (got ${later.code})`,
  );
  first.child.kill("SIGTERM");
  await first.exit;
});

// A launch without arguments: get_current answers null.
await scenario("a launch without arguments", async () => {
  const folders = freshFolders();
  const run = await runToEnd(folders, []);
  const report = probeData(
    run.output.split("\n").find((line) => line.includes("] probe {")),
    "probe",
  );
  check(
    run.code === 0 && report?.launch === null,
    `without a launch URL get_current answers null (${JSON.stringify(report?.launch)})`,
  );
  const databaseLines = readFileSync(folders.logFile, "utf8")
    .split("\n")
    .filter((line) => line.includes("Database path: "));
  check(databaseLines.length === 1, `one "Database path: " line for one start (${databaseLines.length})`);
});

// Window state across restarts.
await scenario("window state", async () => {
  const folders = freshFolders();
  const first = await startListening(folders);
  check(
    first.ready?.width === 800 && first.ready?.height === 600,
    `a first start opens 800 × 600 (${JSON.stringify(first.ready)})`,
  );
  const [id] = execFileSync("xdotool", ["search", "--name", "^Lumivox$"]).toString().trim().split("\n");
  execFileSync("xdotool", ["windowsize", "--sync", id, "640", "480"]);
  execFileSync("xdotool", ["windowmove", "--sync", id, "30", "40"]);
  await sleep(300);
  check(await closeListening(folders, first), "the resized window closes");
  const saved = existsSync(folders.stateFile) ? readState(folders) : undefined;
  check(
    saved?.width === 640 && saved?.height === 480 && saved?.x === 30 && saved?.y === 40 && saved?.maximized === false,
    `the state is written on exit (${JSON.stringify(saved)})`,
  );

  const second = await startListening(folders);
  check(
    second.ready?.width === 640 && second.ready?.height === 480,
    `the size is restored after a restart (${JSON.stringify(second.ready)})`,
  );
  check(isDeepStrictEqual(windowGeometry(), [640, 480, 30, 40]), `the position is restored (${windowGeometry()})`);
  check(await closeListening(folders, second), "the restored window closes");

  // A state that would hide the window: its size is kept, the rest is not restored.
  writeFileSync(
    folders.stateFile,
    JSON.stringify({
      main: {
        width: 700,
        height: 500,
        x: 5000,
        y: 5000,
        maximized: false,
        visible: false,
        decorated: false,
        fullscreen: false,
      },
    }),
  );
  const hidden = await startListening(folders);
  const [width, height, x, y] = windowGeometry() ?? [];
  check(
    hidden.ready?.width === 700 && x < 1280 && y < 800,
    `a position off every monitor is not restored (${width}x${height}+${x}+${y})`,
  );
  const viewable = execFileSync("xwininfo", ["-name", "Lumivox"]).toString().includes("IsViewable");
  check(viewable, "a state saved as not visible still shows the window");
  check(await closeListening(folders, hidden), "that window closes");

  writeFileSync(folders.stateFile, "{ not json");
  const corrupt = await startListening(folders);
  check(
    corrupt.ready?.width === 800 && corrupt.ready?.height === 600,
    `a corrupt state file is ignored (${JSON.stringify(corrupt.ready)})`,
  );
  check(await closeListening(folders, corrupt), "that window closes");
});

// Closing while the page runs a query that never ends: the process still ends at once and gives
// up the single-instance lock, so the next launch opens its own window.
await scenario("closing during an endless query", async () => {
  const folders = freshFolders();
  const run = start(folders, ["lumivox://probe/endless-query"]);
  const closing = await run.waitFor(/\] probe-endless closing/);
  check(closing !== undefined, "the page started a query that never ends");
  const closedAt = Date.now();
  const { code } = await run.exit;
  const seconds = (Date.now() - closedAt) / 1000;
  check(code === 0 && seconds < 4, `the process ends within seconds of the close (status ${code}, ${seconds} s)`);
  check(!/took too long/.test(run.output), "the running statement was interrupted, not waited out");
  const next = await runToEnd(folders, []);
  check(
    next.code === 0 && /\] probe \{/.test(next.output),
    `the next launch opens its own window (status ${next.code})`,
  );
});

// The page's web processes (the view's own and any helpers it spawned) below the program.
function webProcesses(programPid) {
  const parents = new Map();
  const names = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      names.set(Number(entry), stat.slice(stat.indexOf("(") + 1, close));
      parents.set(Number(entry), Number(stat.slice(close + 2).split(" ")[1]));
    } catch {
      // gone meanwhile
    }
  }
  const below = (pid) => {
    for (let at = parents.get(pid); at; at = parents.get(at)) if (at === programPid) return true;
    return false;
  };
  return [...names].filter(([pid, name]) => name.startsWith("WebKitWebProces") && below(pid)).map(([pid]) => pid);
}

// A web process that dies: the page is reloaded once and that is logged; dying again at once
// brings up a native message instead of a blank window.
await scenario("a dead web process", async () => {
  const folders = freshFolders();
  const run = await startListening(folders);
  const readyLines = () => run.stdout.split("\n").filter((line) => line.includes("] probe-ready ")).length;
  const [first] = webProcesses(run.child.pid);
  check(first !== undefined, "the page runs in a web process of its own");
  process.kill(first, "SIGKILL");
  const reloaded = await run.waitFor(/\[WARN\] The page's web process ended \(it crashed\); the page is reloaded/);
  check(reloaded !== undefined, "the end is logged and the page reloaded");
  for (const end = Date.now() + 20000; Date.now() < end && readyLines() < 2;) await sleep(100);
  check(readyLines() === 2, `the reloaded page runs again (${readyLines()} starts)`);
  const [second] = webProcesses(run.child.pid);
  process.kill(second, "SIGKILL");
  const gaveUp = await run.waitFor(
    /\[WARN\] The page's web process ended \(it crashed\) again at once; the page is not reloaded/,
  );
  check(gaveUp !== undefined, "a second end at once is logged and not reloaded");
  let dialogs = 0;
  for (const end = Date.now() + 10000; Date.now() < end && dialogs < 2; await sleep(100))
    dialogs = mainWindows().length;
  check(dialogs === 2, `a native message is shown beside the window (${dialogs} windows)`);
  run.child.kill("SIGTERM");
  await run.exit;
});

// A page-written window state larger than any monitor: the window fits the monitor and the page
// runs.
await scenario("a huge saved window size", async () => {
  const folders = freshFolders();
  mkdirSync(folders.appData, { recursive: true });
  writeFileSync(
    folders.stateFile,
    JSON.stringify({
      main: {
        width: 32767,
        height: 32767,
        x: 0,
        y: 0,
        maximized: false,
        visible: true,
        decorated: true,
        fullscreen: false,
      },
    }),
  );
  const run = await startListening(folders);
  const [width, height] = windowGeometry() ?? [];
  check(
    run.ready !== undefined && width <= 1280 && height <= 800,
    `the window fits the monitor and its page runs (${width}x${height})`,
  );
  check(await closeListening(folders, run), "that window closes");
});

// A log folder that cannot be made is fatal.
await scenario("a fatal start", async () => {
  const folders = freshFolders();
  mkdirSync(folders.appData, { recursive: true });
  writeFileSync(join(folders.appData, "logs"), "not a folder");
  const run = await runToEnd(folders, []);
  check(run.code === 101, `start-up ends with status 101 when the log folder cannot be made (got ${run.code})`);
  check(/running the application failed: /.test(run.output), "the failure is written to standard error");
  check(mainWindows().length === 0, "no window is shown");
});

finish();
