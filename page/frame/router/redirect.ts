import type { RouteLocationRaw } from "vue-router";

/** The tables whose ids the start-up redirect reads. */
export type SetupTable = "generation_presets" | "characters" | "chats" | "instruct_chats";

export type ListIds = (table: SetupTable) => Promise<readonly string[]>;

/**
 * Set up means: the active preset exists and there is content (more than one character, the
 * default user character counted like any other, or any chat). Without a preset nothing is read.
 */
export async function isSetUp(preset: unknown, listIds: ListIds): Promise<boolean> {
  if (typeof preset !== "string" || preset === "") return false;
  const [presets, characters, chats, instructChats] = await Promise.all([
    listIds("generation_presets"),
    listIds("characters"),
    listIds("chats"),
    listIds("instruct_chats"),
  ]);
  const hasPreset = presets.includes(preset);
  return hasPreset && (characters.length > 1 || chats.length > 0 || instructChats.length > 0);
}

/** Where the root path leads. */
export async function rootTarget(preset: unknown, listIds: ListIds): Promise<RouteLocationRaw> {
  return { name: (await isSetUp(preset, listIds)) ? "chats" : "intro", replace: true };
}
