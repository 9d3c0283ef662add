import { expect, it } from "vitest";
import type { ChatMessage } from "@/data/records";
import { storedSize } from "./stored-size";

const message = (content: string, extra: Partial<ChatMessage> = {}): ChatMessage => ({
  id: "m-0123456789",
  characterId: "c-0123456789",
  content,
  reasoning: "",
  meta: { createdAt: 1734000000000, model: "some-model", timeTaken: 1.5, reasoningTimeTaken: 0, tokens: 250 },
  activeIndex: 0,
  alternatives: [],
  ...extra,
});

it.each([
  ["short messages", Array.from({ length: 50 }, () => message("Hi."))],
  ["long messages", Array.from({ length: 50 }, () => message("word ".repeat(400)))],
  [
    "messages with versions, reasoning and summaries",
    Array.from({ length: 50 }, () =>
      message("word ".repeat(100), {
        reasoning: "why ".repeat(50),
        summary: "sum ".repeat(20),
        alternatives: [{ content: "old ".repeat(100), reasoning: "", meta: { tokens: 3 } }],
      }),
    ),
  ],
])("estimates the stored size of %s within a quarter", (_, messages) => {
  const written = JSON.stringify(messages).length;
  expect(storedSize(messages) / written).toBeGreaterThan(0.75);
  expect(storedSize(messages) / written).toBeLessThan(1.25);
});
