// Start-up of the data store, awaited by every part of the page that uses it. The order matters:
// keys leave the rows before anything else reads preset keys, and the default user character is made
// only for an empty character table.
import { database, openDatabase } from "./database";
import { logger } from "./logger";
import { moveOldPresetKeys } from "./preset-keys";

export const defaultUserCharacter = {
  name: "User",
  definition:
    "A basic character representing the user. You can customize this character or create new ones to interact with your chat sessions.",
  tagline: "A default user character you can use.",
  greetings: [] as string[],
};

async function createDefaultUserCharacter(): Promise<void> {
  const existing = await database.select("SELECT id FROM characters LIMIT 1");
  if (existing.length > 0) return;
  logger.info("Creating default user character");
  // The record stores, with their validation, load only for a library without characters.
  const { charactersRepository } = await import("./repository");
  await charactersRepository.create({ ...defaultUserCharacter, lastUpdate: Date.now() });
}

let opened: Promise<void> | undefined;
let started: Promise<void> | undefined;

/**
 * Resolves once the database is open, before the rest of the start-up: reads that depend on
 * neither the moved keys nor the default character can go out beside it.
 */
export function openDataStore(): Promise<void> {
  opened ??= openDatabase();
  return opened;
}

/** Opens the database, moves old API keys, creates the default user character; once per page. */
export function startDataStore(): Promise<void> {
  started ??= (async () => {
    await openDataStore();
    // Independent tables: both go out at once instead of one after the other.
    await Promise.all([moveOldPresetKeys(), createDefaultUserCharacter()]);
  })();
  return started;
}
