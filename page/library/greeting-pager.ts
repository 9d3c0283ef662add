// The editor's pager over a character's greetings: which one shows after each step.

export function addGreeting(greetings: string[]): number {
  greetings.push("");
  return greetings.length - 1;
}

/** Removes the current greeting; the next one shows, or the one before when the last went. */
export function removeGreeting(greetings: string[], index: number): number {
  greetings.splice(index, 1);
  return Math.max(0, Math.min(index, greetings.length - 1));
}

export function stepGreeting(count: number, index: number, step: -1 | 1): number {
  return (index + step + count) % count;
}
