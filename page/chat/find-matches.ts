// Find-in-chat: the positions of the messages whose shown text holds the query.

// Lower-cased texts are kept per text, so a long chat is not lower-cased again at every
// streamed event; only the text that changed is. Only the texts of the latest search are kept:
// each state of a streaming reply is a new text, and keeping them all grows without bound.
let lowered = new Map<string, string>();

export function findMatches(messages: readonly { content: string }[], query: string): number[] {
  if (query.trim() === "") return [];
  const needle = query.toLowerCase();
  const matches: number[] = [];
  const kept = new Map<string, string>();
  messages.forEach((message, position) => {
    const text = message.content;
    const lower = kept.get(text) ?? lowered.get(text) ?? text.toLowerCase();
    kept.set(text, lower);
    if (lower.includes(needle)) matches.push(position);
  });
  lowered = kept;
  return matches;
}

/** The characters the kept lower-cased texts hold, for tests of the bound. */
export function keptFindText(): number {
  let total = 0;
  for (const lower of lowered.values()) total += lower.length;
  return total;
}
