// Versions ("swipes") of a message: `alternatives` with the displayed version inserted at
// `activeIndex`.
import type { ChatMessage, MessageVariant } from "@/data/records";

export type Versioned = Pick<ChatMessage, "content" | "reasoning" | "meta" | "activeIndex" | "alternatives">;

function displayed(message: Versioned): MessageVariant {
  const version: MessageVariant = { content: message.content, reasoning: message.reasoning };
  if (message.meta !== undefined) version.meta = message.meta;
  return version;
}

function show(message: Versioned, version: MessageVariant): void {
  message.content = version.content;
  message.reasoning = version.reasoning;
  if (version.meta === undefined) delete message.meta;
  else message.meta = version.meta;
}

/** Shows the previous version; false when the first one shows. */
export function showPrevious(message: Versioned): boolean {
  if (message.activeIndex <= 0) return false;
  const position = message.activeIndex - 1;
  const previous = message.alternatives[position]!;
  message.alternatives[position] = displayed(message);
  show(message, previous);
  message.activeIndex -= 1;
  return true;
}

/** Shows the next version; false when the last one shows. */
export function showNext(message: Versioned): boolean {
  if (message.activeIndex >= message.alternatives.length) return false;
  const position = message.activeIndex;
  const next = message.alternatives[position]!;
  message.alternatives[position] = displayed(message);
  show(message, next);
  message.activeIndex += 1;
  return true;
}

/** Deletes the displayed version; the previous one takes its place, or else the next. */
export function deleteDisplayed(message: Versioned): void {
  if (message.alternatives.length === 0) throw new Error("Cannot delete the only swipe");
  if (message.activeIndex > 0) {
    const [previous] = message.alternatives.splice(message.activeIndex - 1, 1);
    message.activeIndex -= 1;
    show(message, previous!);
  } else {
    const [next] = message.alternatives.splice(0, 1);
    show(message, next!);
  }
}

/** Keeps the displayed version and makes an empty last one to be generated. */
export function startNewVersion(message: Versioned): void {
  message.alternatives.splice(message.activeIndex, 0, displayed(message));
  message.activeIndex = message.alternatives.length;
  message.content = "";
  message.reasoning = "";
  delete message.meta;
}

/** Brings an `activeIndex` that a stored record holds outside its list back inside it. */
export function clampActiveIndex(message: Versioned): void {
  if (!(message.activeIndex >= 0)) message.activeIndex = 0;
  else if (message.activeIndex > message.alternatives.length) message.activeIndex = message.alternatives.length;
}
