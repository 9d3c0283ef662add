// Shared by the smoke scripts: checks that print as they go, and throw-away HOME and XDG folders
// so a run never touches the real ones.
import { mkdtempSync, mkdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

/**
 * Fresh HOME and XDG folders under one temporary root, and the environment that points a
 * program at them (with the settings a run under Xvfb wants).
 */
export function throwAwayFolders(name) {
  const root = mkdtempSync(join(tmpdir(), `lumivox-${name}-`));
  for (const folder of ["home", "data", "config", "cache", "runtime"]) mkdirSync(join(root, folder), { mode: 0o700 });
  const env = {
    ...process.env,
    HOME: join(root, "home"),
    XDG_DATA_HOME: join(root, "data"),
    XDG_CONFIG_HOME: join(root, "config"),
    XDG_CACHE_HOME: join(root, "cache"),
    XDG_RUNTIME_DIR: join(root, "runtime"),
    WEBKIT_DISABLE_DMABUF_RENDERER: "1",
    NO_AT_BRIDGE: "1",
    LANG: "C.UTF-8",
  };
  return { root, env };
}

export function checklist(name) {
  const failures = [];
  const roots = [];
  return {
    failures,
    check(ok, what) {
      console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
      if (!ok) failures.push(what);
    },
    /** A fresh set of folders and the environment that points the program at them. */
    freshFolders() {
      const folders = throwAwayFolders(name);
      roots.push(folders.root);
      return folders;
    },
    /** Prints the summary and ends; folders are kept when something failed, for a look. */
    finish() {
      if (!failures.length) for (const root of roots) rmSync(root, { recursive: true, force: true });
      console.log(failures.length ? `${name}: ${failures.length} failed` : `${name}: all passed`);
      process.exit(failures.length ? 1 : 0);
    },
  };
}
