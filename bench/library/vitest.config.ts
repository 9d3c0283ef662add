import { fileURLToPath, URL } from "node:url";
import { defineConfig } from "vitest/config";

// The real program through WebDriver, as the desktop tests drive it.
export default defineConfig({
  test: {
    root: fileURLToPath(new URL("../..", import.meta.url)),
    include: ["bench/library/**/*.bench-run.ts"],
    globalSetup: ["tests/desktop/kit/desktop-session.ts"],
    fileParallelism: false,
    testTimeout: 600000,
    hookTimeout: 120000,
  },
});
