// The counts of the first screen, in plain SQL: start-up reads them before the query builder loads.
import { database } from "./database";

/** What the start-up redirect and Getting Started decide from: counts and the active preset. */
export interface SetupCounts {
  /** The preset whose id is the given one, when it exists. */
  activePreset: { id: string; name: string } | undefined;
  characters: number;
  chats: number;
  instructChats: number;
}

/** The set-up counts in one statement; a preset id that is not a non-empty text names no preset. */
export async function setupCounts(presetId: unknown): Promise<SetupCounts> {
  const id = typeof presetId === "string" && presetId !== "" ? presetId : null;
  const [row] = await database.select<{
    preset_name: string | null;
    characters: number;
    chats: number;
    instruct_chats: number;
  }>(
    "SELECT (SELECT name FROM generation_presets WHERE id = ?) AS preset_name, " +
      "(SELECT count(*) FROM characters) AS characters, " +
      "(SELECT count(*) FROM chats) AS chats, " +
      "(SELECT count(*) FROM instruct_chats) AS instruct_chats",
    [id],
  );
  if (!row) throw new Error("The set-up counts returned no row");
  return {
    activePreset: id !== null && row.preset_name !== null ? { id, name: row.preset_name } : undefined,
    characters: row.characters,
    chats: row.chats,
    instructChats: row.instruct_chats,
  };
}
