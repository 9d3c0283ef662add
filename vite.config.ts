import { fileURLToPath, URL } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import vue from "@vitejs/plugin-vue";
import { defineConfig } from "vite";

export default defineConfig({
  root: "page",
  base: "/",
  plugins: [vue(), tailwindcss()],
  resolve: {
    alias: { "@": fileURLToPath(new URL("./page", import.meta.url)) },
  },
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    target: "es2022",
    // The files are compiled into the program; no maps, no inlined assets.
    sourcemap: false,
    assetsInlineLimit: 0,
  },
  server: { port: 5169, strictPort: true },
});
