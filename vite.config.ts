import { existsSync, readFileSync } from "node:fs";
import { fileURLToPath, URL } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import vue from "@vitejs/plugin-vue";
import license, { type Dependency } from "rollup-plugin-license";
import { defineConfig } from "vite";

const outDir = fileURLToPath(new URL("./dist", import.meta.url));

interface OssEntry {
  name: string;
  version: string;
  author?: unknown;
  repository: string;
  source: string;
  license: string;
  licenseText: string | null;
}

// Where npm obtains a package (the lock file's own record when it has one).
function packageSource(name: string, version: string, resolved: Map<string, string>): string {
  return resolved.get(name) ?? `https://registry.npmjs.org/${name}/-/${name.split("/").pop()}-${version}.tgz`;
}

function lockedSources(): Map<string, string> {
  const lock = JSON.parse(readFileSync(new URL("./package-lock.json", import.meta.url), "utf8")) as {
    packages: Record<string, { resolved?: string }>;
  };
  const sources = new Map<string, string>();
  for (const [path, entry] of Object.entries(lock.packages)) {
    const name = path.slice(path.lastIndexOf("node_modules/") + "node_modules/".length);
    if (path.startsWith("node_modules/") && entry.resolved && !sources.has(name)) sources.set(name, entry.resolved);
  }
  return sources;
}

function repositoryUrl(repository: string | { url: string } | null | undefined): string {
  return typeof repository === "string" ? repository : (repository?.url ?? "");
}

// The style sheet is built from these packages; they never pass through the script bundle.
const stylePackages = ["tailwindcss", "daisyui"];

function stylePackage(name: string, resolved: Map<string, string>): OssEntry {
  const folder = new URL(`./node_modules/${name}/`, import.meta.url);
  const manifest = JSON.parse(readFileSync(new URL("package.json", folder), "utf8")) as {
    version: string;
    author?: unknown;
    repository?: string | { url: string };
    license?: string;
  };
  const licenseFile = new URL("LICENSE", folder);
  return {
    name,
    version: manifest.version,
    ...(manifest.author ? { author: manifest.author } : {}),
    repository: repositoryUrl(manifest.repository),
    source: packageSource(name, manifest.version, resolved),
    license: manifest.license ?? "",
    licenseText: existsSync(licenseFile) ? readFileSync(licenseFile, "utf8") : null,
  };
}

// The acknowledgements list that the About screen shows: the packages the page is built from.
function ossLicenses(dependencies: Dependency[]): string {
  const resolved = lockedSources();
  const entries: OssEntry[] = dependencies.map((dependency) => ({
    name: dependency.name ?? "",
    version: dependency.version ?? "",
    ...(dependency.author ? { author: dependency.author } : {}),
    repository: repositoryUrl(dependency.repository),
    source: packageSource(dependency.name ?? "", dependency.version ?? "", resolved),
    license: dependency.license ?? "",
    licenseText: dependency.licenseText,
  }));
  entries.push(...stylePackages.map((name) => stylePackage(name, resolved)));
  return JSON.stringify(entries, null, 2);
}

export default defineConfig({
  root: "page",
  base: "/",
  plugins: [
    vue(),
    tailwindcss(),
    license({
      thirdParty: {
        output: { file: `${outDir}/oss-licenses.json`, template: ossLicenses },
        multipleVersions: true,
      },
    }),
  ],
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
  // Module workers, as the page's own scripts are.
  worker: { format: "es" },
  server: { port: 5169, strictPort: true },
});
