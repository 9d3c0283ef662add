/** The `characterId` of a system note, a message written by no character. */
export const SYSTEM_NOTE = "SYSTEM_NOTE";
