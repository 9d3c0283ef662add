import { invoke } from "./bridge";

/** Closes the main window, which ends the program. */
export function closeWindow(): Promise<void> {
  return invoke("plugin:window|close", { label: "main" });
}
