import { fileURLToPath, URL } from "node:url";
import vue from "@vitejs/plugin-vue";
import { defineConfig } from "vitest/config";

export default defineConfig({
  plugins: [vue()],
  resolve: {
    alias: { "@": fileURLToPath(new URL("./page", import.meta.url)) },
  },
  test: {
    include: ["page/**/*.test.ts"],
    testTimeout: 20000,
    hookTimeout: 30000,
  },
});
