// About how many bytes a chat's messages take in its row: the texts and a little for each
// message's keys and meta. Cheap enough to take at every reply, even for thousands of messages.
import type { MessageVariant } from "@/data/records";

interface SizedMessage {
  content: string;
  reasoning: string;
  summary?: string;
  userInstruction?: string;
  alternatives: MessageVariant[];
}

/** The keys, ids and meta of one message, written out. */
const perMessage = 200;

export function storedSize(messages: readonly SizedMessage[]): number {
  let size = 0;
  for (const message of messages) {
    size += perMessage + message.content.length + message.reasoning.length;
    size += (message.summary?.length ?? 0) + (message.userInstruction?.length ?? 0);
    for (const variant of message.alternatives) size += perMessage + variant.content.length + variant.reasoning.length;
  }
  return size;
}
