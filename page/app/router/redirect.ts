import type { RouteLocationRaw } from "vue-router";
import type { SetupCounts } from "@/data/setup-counts";
import { setupStatus } from "../setup-status";
import { routeName } from "@/toolkit/route-names";

export type ReadSetupCounts = (presetId: string) => Promise<SetupCounts>;

/** Without a preset the page is not set up, and nothing is read. */
export async function isSetUp(preset: unknown, readCounts: ReadSetupCounts): Promise<boolean> {
  if (typeof preset !== "string" || preset === "") return false;
  return setupStatus(await readCounts(preset)).ready;
}

/** Where the root path leads. */
export async function rootTarget(preset: unknown, readCounts: ReadSetupCounts): Promise<RouteLocationRaw> {
  return { name: (await isSetUp(preset, readCounts)) ? routeName.chats : routeName.intro, replace: true };
}
