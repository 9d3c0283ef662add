// Where the program under test lives and the origin its page is served from.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";

export const buildDir = resolve(process.env.LUMIVOX_BUILD_DIR ?? "build/test");

const appConfig = JSON.parse(readFileSync(new URL("../../../config/app.json", import.meta.url), "utf8")) as {
  pageOrigin: string;
};
/** The page's own origin, e.g. lumivox-app://localhost */
export const pageOrigin = appConfig.pageOrigin.replace(/\/$/, "");
