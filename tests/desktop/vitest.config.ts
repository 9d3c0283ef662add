import { fileURLToPath, URL } from "node:url";
import { defineConfig } from "vitest/config";

// The real program driven through WebDriver. One program at a time: each test starts its own.
export default defineConfig({
  resolve: {
    alias: { "@": fileURLToPath(new URL("../../page", import.meta.url)) },
  },
  test: {
    root: fileURLToPath(new URL("../..", import.meta.url)),
    include: ["tests/desktop/**/*.desktop.ts"],
    globalSetup: ["tests/desktop/kit/desktop-session.ts"],
    fileParallelism: false,
    testTimeout: 60000,
    hookTimeout: 60000,
  },
});
