// Outside JSON may nest far deeper than anything the program writes. Parsing such a value works,
// but writing it back as JSON overflows the stack, so readers refuse it before it is stored.

/** Nesting the program's own records stay far below. */
export const JSON_DEPTH_LIMIT = 256;

/** Whether objects and lists nest more than `limit` levels deep; counted without recursion. */
export function nestsTooDeeply(value: unknown, limit = JSON_DEPTH_LIMIT): boolean {
  const pending: [unknown, number][] = [[value, 0]];
  for (let next = pending.pop(); next !== undefined; next = pending.pop()) {
    const [item, above] = next;
    if (typeof item !== "object" || item === null) continue;
    if (above >= limit) return true;
    for (const child of Object.values(item)) pending.push([child, above + 1]);
  }
  return false;
}
