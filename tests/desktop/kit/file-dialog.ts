// The desktop's own file chooser, answered as a person would with the keyboard: the location
// typed in, then Enter. The chooser is a native window, beyond the reach of WebDriver.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { inject } from "vitest";
import { waitForValue, waitUntil, type WaitOptions } from "./wait";

const run = promisify(execFile);

async function onScreen(command: string, ...args: string[]): Promise<string> {
  const { display } = inject("desktop");
  const { stdout } = await run(command, args, { env: { ...process.env, DISPLAY: display } });
  return stdout.trim();
}

const xdotool = (...args: string[]) => onScreen("xdotool", ...args);

// GTK names the window role of its file chooser; the title is the page's to choose.
async function chooserWindow(): Promise<string | undefined> {
  const windows = (await xdotool("search", "--onlyvisible", "--class", "lumivox").catch(() => "")).split("\n");
  for (const window of windows.filter(Boolean)) {
    const role = await onScreen("xprop", "-id", window, "WM_WINDOW_ROLE").catch(() => "");
    if (role.includes('"GtkFileChooserDialog"')) return window;
  }
  return undefined;
}

async function shownChooser(options: WaitOptions = {}): Promise<string> {
  return (await waitForValue(chooserWindow, (window) => window !== undefined, {
    what: "the file chooser",
    ...options,
  }))!;
}

/**
 * Waits for the file chooser of that kind and chooses `path` in it. `waiting` suits a chooser
 * that comes only after long work.
 */
export async function answerFileDialog(kind: "open" | "save", path: string, waiting: WaitOptions = {}): Promise<void> {
  // The open chooser takes a typed location after Ctrl+L; the save chooser's name box takes a whole path.
  await typeIntoChooser(kind === "open" ? "ctrl+l" : "ctrl+a", path, waiting);
}

/**
 * Waits for the save chooser and saves in `folder` under the name it suggests: the folder is
 * typed before that name, so the file's place shows which name was suggested.
 */
export async function answerSaveDialogIn(folder: string, waiting: WaitOptions = {}): Promise<void> {
  await typeIntoChooser("Home", `${folder.replace(/\/$/, "")}/`, waiting);
}

async function typeIntoChooser(firstKey: string, text: string, waiting: WaitOptions): Promise<void> {
  const window = await shownChooser(waiting);
  await xdotool("windowfocus", "--sync", window);
  await xdotool("key", "--window", window, firstKey);
  await xdotool("type", "--window", window, "--delay", "5", text);
  // The location box may still be completing the typed path and take Enter for itself: press
  // it until the chooser has gone.
  await waitUntil(
    async () => {
      if ((await chooserWindow()) !== window) return true;
      await xdotool("key", "--window", window, "Return").catch(() => "");
      return false;
    },
    { intervalMs: 500, what: "the file chooser to take the path" },
  );
}

/**
 * Waits for the file chooser, cancels it and waits until it has gone. Escape is let go only then:
 * pressed and let go at once, its release went to a window already gone and the key stayed down
 * on the shared screen, repeating into every later program's window and closing its dialogs.
 */
export async function cancelFileDialog(): Promise<void> {
  const window = await shownChooser();
  await xdotool("windowfocus", "--sync", window);
  await xdotool("keydown", "Escape");
  await waitUntil(async () => (await chooserWindow()) === undefined, { what: "the file chooser to close" });
  await xdotool("keyup", "Escape");
}
