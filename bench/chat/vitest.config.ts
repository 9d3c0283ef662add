import { fileURLToPath, URL } from "node:url";
import { defineConfig } from "vitest/config";

// Long chats in the real program, driven through WebDriver on the desktop tests' virtual screen.
export default defineConfig({
  test: {
    root: fileURLToPath(new URL("../..", import.meta.url)),
    include: ["bench/chat/**/*.bench-run.ts"],
    globalSetup: ["tests/desktop/kit/desktop-session.ts"],
    fileParallelism: false,
    testTimeout: 600000,
    hookTimeout: 120000,
  },
});
