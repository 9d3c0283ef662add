// Sorting and filtering shared by the role-play and instruct chat libraries.

export type ChatSortKey = "newest-update" | "oldest-update" | "newest-create" | "oldest-create" | "most-messages";

export const chatSortOptions: readonly { key: ChatSortKey; label: string }[] = [
  { key: "newest-update", label: "Recently Updated" },
  { key: "oldest-update", label: "Oldest Updated" },
  { key: "newest-create", label: "Recently Created" },
  { key: "oldest-create", label: "Oldest Created" },
  { key: "most-messages", label: "Most Messages" },
];

export interface SortableChat {
  lastUpdate: number;
  createDate: number;
  archived: boolean | null;
}

/**
 * Drops archived chats unless they are asked for, then sorts by the key. `Array.prototype.sort`
 * is stable, so chats that compare equal keep the table's order.
 */
export function archivedAndSorted<T extends SortableChat>(
  chats: readonly T[],
  key: ChatSortKey,
  showArchived: boolean,
  messageCount: (chat: T) => number,
): T[] {
  const compare: Record<ChatSortKey, (a: T, b: T) => number> = {
    "newest-update": (a, b) => b.lastUpdate - a.lastUpdate,
    "oldest-update": (a, b) => a.lastUpdate - b.lastUpdate,
    "newest-create": (a, b) => b.createDate - a.createDate,
    "oldest-create": (a, b) => a.createDate - b.createDate,
    "most-messages": (a, b) => messageCount(b) - messageCount(a),
  };
  return chats.filter((chat) => showArchived || !chat.archived).sort(compare[key]);
}

const dateFormat = new Intl.DateTimeFormat(undefined, {
  year: "numeric",
  month: "long",
  day: "numeric",
  hour: "2-digit",
  minute: "2-digit",
});

/** A stored time as the user's locale writes a date with the month's name and the time. */
export function formatChatDate(time: number): string {
  return dateFormat.format(time);
}
