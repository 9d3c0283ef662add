// The chats the save benchmarks write: messages of about 1 KB each, as a long role-play has them.
import { randomId } from "@/data/random-id";
import type { ChatMessage, NewChat } from "@/data/records";

const sentence = "The rain kept falling on the old harbour while the lanterns swung in the wind, “slowly”. ";

function message(index: number): ChatMessage {
  return {
    id: randomId(),
    characterId: index % 2 ? "user-char" : "char-0001",
    content: `${index}: ${sentence.repeat(11)}`.slice(0, 1000),
    reasoning: "",
    meta: { model: "bench-model", createdAt: 1_700_000_000_000 + index, timeTaken: 1.25, tokens: 240 },
    activeIndex: 0,
    alternatives: [],
  };
}

export function benchChat(size: number): NewChat {
  return {
    name: "Bench",
    userCharacter: "user-char",
    characters: ["user-char", "char-0001"],
    lore: [],
    createDate: 1,
    messages: Array.from({ length: size }, (_, index) => message(index)),
  };
}
