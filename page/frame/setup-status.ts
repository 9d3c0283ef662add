// What Getting Started derives from the library and the settings group.
export interface LibraryCounts {
  presets: readonly { id: string; name: string }[];
  characters: number;
  chats: number;
  instructChats: number;
}

export interface SetupStatus {
  activePreset: { id: string; name: string } | undefined;
  readyCharacters: number;
  chats: number;
  instructChats: number;
  content: boolean;
  ready: boolean;
}

export function setupStatus(counts: LibraryCounts, preset: unknown): SetupStatus {
  const activePreset = counts.presets.find((row) => row.id === preset);
  // The default user character is not counted.
  const readyCharacters = Math.max(0, counts.characters - 1);
  const content = readyCharacters > 0 || counts.chats > 0 || counts.instructChats > 0;
  return {
    activePreset,
    readyCharacters,
    chats: counts.chats,
    instructChats: counts.instructChats,
    content,
    ready: activePreset !== undefined && content,
  };
}

export function storyDetail(readyCharacters: number): string {
  if (readyCharacters <= 0) return "Add a character or start an instruct chat";
  return `${readyCharacters} character${readyCharacters === 1 ? "" : "s"} ready`;
}
