// The shell's open and save dialogs (the desktop's own file chooser). A path the user picks here
// may then be read or written with the file bindings for the rest of the run.
import { invoke } from "./bridge";

export interface DialogFilter {
  name: string;
  /** Without the dot, e.g. "rpkg". */
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
  multiple?: boolean;
  directory?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  /** A file name, a folder, or a folder and file name. */
  defaultPath?: string;
}

/** Asks for one path (or several with `multiple`); null when the user cancels. */
export function open(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function open(options?: OpenDialogOptions & { multiple?: false }): Promise<string | null>;
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { options });
}

/** Asks where to save; the chooser confirms before replacing a file. Null when the user cancels. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { options });
}
