// Start-up of the data store, awaited by every part of the page that uses it. The order matters:
// keys leave the rows before anything else reads preset keys, and the default user character is made
// only for an empty character table.
import { applyConnectionSettings, database, loadDatabase } from "./database";
import { logger } from "./logger";
import { moveOldPresetKeys } from "./preset-keys";

export const defaultUserCharacter = {
  name: "User",
  definition:
    "A basic character representing the user. You can customize this character or create new ones to interact with your chat sessions.",
  tagline: "A default user character you can use.",
  greetings: [] as string[],
};

async function createDefaultUserCharacter(writable: Promise<void>): Promise<void> {
  const existing = await database.select("SELECT id FROM characters LIMIT 1");
  if (existing.length > 0) return;
  await writable;
  logger.info("Creating default user character");
  // The record stores, with their validation, load only for a library without characters.
  const { charactersRepository } = await import("./repository");
  await charactersRepository.create({ ...defaultUserCharacter, lastUpdate: Date.now() });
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
