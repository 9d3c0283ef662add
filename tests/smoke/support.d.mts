export function throwAwayFolders(name: string): { root: string; env: NodeJS.ProcessEnv };
