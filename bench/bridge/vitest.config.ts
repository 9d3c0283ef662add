import { fileURLToPath, URL } from "node:url";
import { defineConfig } from "vitest/config";

export default defineConfig({
  resolve: {
    alias: { "@": fileURLToPath(new URL("../../page", import.meta.url)) },
  },
  test: {
    include: ["bench/bridge/**/*.bench-run.ts"],
    testTimeout: 600000,
    hookTimeout: 60000,
  },
});
