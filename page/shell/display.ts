import { invoke } from "./bridge";

/** The display server the program runs under ("x11", "wayland", ... or "unknown"). */
export function getDisplay(): Promise<string> {
  return invoke<string>("get_display");
}
