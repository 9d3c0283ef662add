// Models often open a reply, or a line of it, with the speaker's name and a colon.

function literal(text: string): string {
  return text.replace(/[\\^$.*+?()[\]{}|/]/g, "\\$&");
}

/**
 * Removes "<name>:" (repeated, with white space around) where it opens the text or a line,
 * in one left-to-right pass, case ignored. The name is outside input: matched literally.
 */
export function stripNamePrefixes(text: string, name: string): string {
  const pattern = new RegExp(`(^|\\n)(?:${literal(name)}\\s*:)+\\s*`, "giu");
  return text.replace(pattern, "$1");
}
