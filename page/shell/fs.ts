// Whole-file reading and writing through the shell's file service. Paths must lie directly in one
// of the application's folders or have been picked in a dialog during this run; any other path is
// refused with "forbidden path: " and the path.
import { invoke } from "./bridge";

/** Reads a whole file as bytes. */
export async function readFile(path: string): Promise<Uint8Array> {
  return new Uint8Array(await invoke<ArrayBuffer>("plugin:fs|read_file", { path }));
}

/** Reads a whole file as UTF-8 text; a leading byte-order mark is dropped, bad sequences become U+FFFD. */
export async function readTextFile(path: string): Promise<string> {
  return new TextDecoder().decode(await invoke<ArrayBuffer>("plugin:fs|read_text_file", { path }));
}

/** Writes bytes as the whole file, creating it or replacing what was there. */
export async function writeFile(path: string, data: Uint8Array): Promise<void> {
  await invoke<null>("plugin:fs|write_file", { path }, { rawBody: data });
}

/** Writes text as UTF-8 as the whole file, creating it or replacing what was there. */
export async function writeTextFile(path: string, text: string): Promise<void> {
  await invoke<null>("plugin:fs|write_text_file", { path }, { rawBody: new TextEncoder().encode(text) });
}
