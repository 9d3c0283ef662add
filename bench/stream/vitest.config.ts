import { fileURLToPath, URL } from "node:url";
import { defineConfig } from "vitest/config";

// Fast streams and long lists from outside in the real program, on the desktop tests' virtual screen.
export default defineConfig({
  test: {
    root: fileURLToPath(new URL("../..", import.meta.url)),
    include: ["bench/stream/**/*.bench-run.ts"],
    globalSetup: ["tests/desktop/kit/desktop-session.ts"],
    fileParallelism: false,
    testTimeout: 3_600_000,
    hookTimeout: 120000,
  },
});
