// Whole-file reading and writing through the shell's file service. Paths must lie directly in one
// of the application's folders or have been picked in a dialog during this run; any other path is
// refused with "forbidden path: " and the path.
// Reads take regular files only, and at most `maxBytes`: a larger file is refused from its size
// before anything is read.
import { invoke } from "./bridge";

/** The most a read takes when its caller names no cap of its own. */
export const READ_LIMIT_BYTES = 64 * 1024 * 1024;

/** Reads a whole file as bytes. */
export async function readFile(path: string, maxBytes: number = READ_LIMIT_BYTES): Promise<Uint8Array> {
  return new Uint8Array(await invoke<ArrayBuffer>("plugin:fs|read_file", { path, maxBytes }));
}

/** Reads a whole file as UTF-8 text; a leading byte-order mark is dropped, bad sequences become U+FFFD. */
export async function readTextFile(path: string, maxBytes: number = READ_LIMIT_BYTES): Promise<string> {
  return new TextDecoder().decode(await invoke<ArrayBuffer>("plugin:fs|read_text_file", { path, maxBytes }));
}

/** Writes bytes as the whole file, creating it or replacing what was there. */
export async function writeFile(path: string, data: Uint8Array): Promise<void> {
  await invoke<null>("plugin:fs|write_file", { path }, { rawBody: data });
}

/** Writes text as UTF-8 as the whole file, creating it or replacing what was there. */
export async function writeTextFile(path: string, text: string): Promise<void> {
  await invoke<null>("plugin:fs|write_text_file", { path }, { rawBody: new TextEncoder().encode(text) });
}

/** A file written in parts: it replaces its target only when `finish` has answered. */
export interface FileWriter {
  write(bytes: Uint8Array): Promise<void>;
  finish(): Promise<void>;
  /** Drops what was written; the target stays as it was. */
  cancel(): Promise<void>;
}

/**
 * Starts writing a file in parts: each part's bytes go at the end. A failing part ends the
 * write and removes what it had written.
 */
export async function openFileWriter(path: string): Promise<FileWriter> {
  const id = await invoke<number>("plugin:fs|start_write", { path });
  return {
    write: async (bytes) => {
      await invoke<null>("plugin:fs|write_part", { id }, { rawBody: bytes });
    },
    finish: async () => {
      await invoke<null>("plugin:fs|finish_write", { id });
    },
    cancel: async () => {
      await invoke<null>("plugin:fs|cancel_write", { id });
    },
  };
}
