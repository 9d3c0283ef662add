import { fileURLToPath, URL } from "node:url";
import { defineConfig } from "vitest/config";

// The real program on a large library: one start after another, never in parallel.
export default defineConfig({
  test: {
    root: fileURLToPath(new URL("../..", import.meta.url)),
    include: ["bench/transfer/**/*.bench-run.ts"],
    globalSetup: ["tests/desktop/kit/desktop-session.ts"],
    fileParallelism: false,
    testTimeout: 1800000,
    hookTimeout: 120000,
  },
});
