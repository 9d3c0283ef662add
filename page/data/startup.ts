// Start-up of the data store, awaited by every part of the page that uses it. The order matters:
// keys leave the rows before anything else reads preset keys, and the default user character is made
// only for an empty character table.
import { applyConnectionSettings, database, loadDatabase } from "./database";
import { logger } from "./logger";
import { moveOldPresetKeys } from "./preset-keys";
import { randomId } from "./random-id";

export const defaultUserCharacter = {
  name: "User",
  definition:
    "A basic character representing the user. You can customize this character or create new ones to interact with your chat sessions.",
  tagline: "A default user character you can use.",
  greetings: [] as string[],
};

async function createDefaultUserCharacter(writable: Promise<void>): Promise<void> {
  await writable;
  // One statement that looks and inserts: a page reloaded mid start-up runs its start beside the old
  // page's, and a look followed by a separate insert would let both make the character.
  const { name, definition, tagline, greetings } = defaultUserCharacter;
  const [created] = await database.execute(
    "INSERT INTO characters (id, last_update, name, definition, greetings, tagline) SELECT ?, ?, ?, ?, ?, ? WHERE NOT EXISTS (SELECT 1 FROM characters)",
    [randomId(), Date.now(), name, definition, JSON.stringify(greetings), tagline],
  );
  if (created > 0) logger.info("Creating default user character");
}

let opened: Promise<void> | undefined;
let started: Promise<void> | undefined;

/**
 * Resolves once the database is loaded, before the rest of the start-up: reads that depend on
 * neither the moved keys nor the default character can go out beside it.
 */
export function openDataStore(): Promise<void> {
  opened ??= loadDatabase();
  return opened;
}

/**
 * Opens the database, sets its journal mode, moves old API keys, creates the default user
 * character; once per page.
 */
export function startDataStore(): Promise<void> {
  started ??= (async () => {
    await openDataStore();
    // The settings and both reads go out at once, one round trip instead of two: only writes
    // must follow the settings. Independent tables: the reads need no order either.
    const settings = applyConnectionSettings();
    await Promise.all([settings, moveOldPresetKeys(settings), createDefaultUserCharacter(settings)]);
  })();
  return started;
}
