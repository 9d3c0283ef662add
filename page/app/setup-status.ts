// Whether the library is set up, decided once for the start-up redirect and Getting Started.
import type { SetupCounts } from "@/data/setup-counts";

export interface SetupStatus {
  activePreset: { id: string; name: string } | undefined;
  readyCharacters: number;
  chats: number;
  instructChats: number;
  content: boolean;
  ready: boolean;
}

/**
 * Set up means: the active preset exists and there is content (more than one character, the
 * default user character counted like any other, or any chat).
 */
export function setupStatus(counts: SetupCounts): SetupStatus {
  // The default user character is not counted.
  const readyCharacters = Math.max(0, counts.characters - 1);
  const content = readyCharacters > 0 || counts.chats > 0 || counts.instructChats > 0;
  return {
    activePreset: counts.activePreset,
    readyCharacters,
    chats: counts.chats,
    instructChats: counts.instructChats,
    content,
    ready: counts.activePreset !== undefined && content,
  };
}

export function storyDetail(readyCharacters: number): string {
  if (readyCharacters <= 0) return "Add a character or start an instruct chat";
  return `${readyCharacters} character${readyCharacters === 1 ? "" : "s"} ready`;
}
