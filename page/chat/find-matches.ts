// Find-in-chat: the positions of the messages whose shown text holds the query.

// Lower-cased texts are kept per text, so a long chat is not lower-cased again at every
// streamed event; only the text that changed is.
const lowered = new Map<string, string>();
const loweredLimit = 20_000;

function lowerCase(text: string): string {
  let result = lowered.get(text);
  if (result === undefined) {
    if (lowered.size >= loweredLimit) lowered.clear();
    result = text.toLowerCase();
    lowered.set(text, result);
  }
  return result;
}

export function findMatches(messages: readonly { content: string }[], query: string): number[] {
  if (query.trim() === "") return [];
  const needle = query.toLowerCase();
  const matches: number[] = [];
  messages.forEach((message, position) => {
    if (lowerCase(message.content).includes(needle)) matches.push(position);
  });
  return matches;
}
