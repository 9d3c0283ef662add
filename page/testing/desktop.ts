// The harness's stand-ins for the desktop: scripted answers for file dialogs, and the list of
// URLs the page had opened.
import type { Harness } from "./harness";

export interface ShownDialog {
  kind: "open" | "save";
  title: string;
  filters: { name: string; extensions: string[] }[];
  defaultPath: string;
  multiple: boolean;
  directory: boolean;
}

async function harnessJson<T>(harness: Harness, path: string, init: RequestInit = {}): Promise<T> {
  const response = await fetch(`${harness.url}${path}`, { ...init, headers: harness.headers });
  if (!response.ok) throw new Error(`${path} failed: ${response.status}`);
  return (await response.json()) as T;
}

/** The next dialog the page opens answers these paths; an empty list cancels it. */
export async function answerNextDialog(harness: Harness, paths: string[]): Promise<void> {
  await harnessJson(harness, "/__harness/dialog", { method: "POST", body: JSON.stringify({ paths }) });
}

/** Every dialog the page opened so far, oldest first, with its options. */
export async function shownDialogs(harness: Harness): Promise<ShownDialog[]> {
  return (await harnessJson<{ shown: ShownDialog[] }>(harness, "/__harness/dialog")).shown;
}

/** The URLs handed to the system's default programs so far. */
export function openedUrls(harness: Harness): Promise<string[]> {
  return harnessJson<string[]>(harness, "/__harness/opened-urls");
}
