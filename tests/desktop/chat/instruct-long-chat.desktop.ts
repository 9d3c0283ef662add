// A long instruct chat in the real program: it opens on its newest messages, the older ones follow,
// and a send stores the whole chat with the new messages at its end.
import { describe, expect, it } from "vitest";
import { contentChunk, finishChunk } from "../../../tools/fake-openai/server";
import { selectRows, waitForValue } from "../kit";
import { chatActions, messageTexts, useProgramOnChat } from "./chat-support";

const chatId = "desktop-long-instruct";
const count = 300;
const stored = Array.from({ length: count }, (_, index) => ({
  id: `message-${index}`,
  role: index % 2 ? "assistant" : "user",
  content: `line ${index}`,
  reasoning: "",
  activeIndex: 0,
  alternatives: [],
}));

describe("a long instruct chat", () => {
  const program = useProgramOnChat(`/instruct/${chatId}`, [
    [
      "INSERT INTO instruct_chats (id, last_update, name, system_prompt, create_date, messages) VALUES (?, 1, 'Long', 'Be brief.', 1, ?)",
      [chatId, JSON.stringify(stored)],
    ],
  ]);
  const { send, idle } = chatActions(program, "Send message");
  const scrollToTop = () => program.driver.executeScript("document.querySelector('[data-message-list]').scrollTop = 0");

  it("opens on its newest message and shows its first one when scrolled to the top", async () => {
    await waitForValue(
      () => messageTexts(program.driver),
      (shown) => shown.at(-1) === `line ${count - 1}`,
      { what: "the newest message" },
    );
    await waitForValue(
      async () => {
        await scrollToTop();
        return messageTexts(program.driver);
      },
      (shown) => shown[0] === "line 0",
      { what: "the first message", timeoutMs: 30000 },
    );
  });

  it("sends with every message in the request and stores the whole chat in order", async () => {
    const asked = program.modelServer!.requests.length;
    program.modelServer!.enqueue({ kind: "stream", events: [contentChunk("Done."), finishChunk(), "[DONE]"] });
    await send("One more?");
    await idle();
    const sent = (program.modelServer!.requests[asked]!.json as { messages: { content: string }[] }).messages;
    expect(sent.map((message) => message.content)).toEqual([
      "Be brief.",
      ...stored.map((message) => message.content),
      "One more?",
    ]);
    const [row] = await selectRows<{ messages: string }>(
      program.driver,
      `SELECT messages FROM instruct_chats WHERE id = '${chatId}'`,
    );
    const contents = (JSON.parse(row!.messages) as { content: string }[]).map((message) => message.content);
    expect(contents).toEqual([...stored.map((message) => message.content), "One more?", "Done."]);
  });
});
