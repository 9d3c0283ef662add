import { fileURLToPath, URL } from "node:url";
import { defineConfig } from "vitest/config";

export default defineConfig({
  resolve: {
    alias: { "@": fileURLToPath(new URL("../../page", import.meta.url)) },
  },
  test: {
    root: fileURLToPath(new URL("../..", import.meta.url)),
    include: ["bench/desktop/**/*.bench-run.ts"],
    globalSetup: ["tests/desktop/kit/desktop-session.ts"],
    testTimeout: 600000,
    hookTimeout: 120000,
  },
});
