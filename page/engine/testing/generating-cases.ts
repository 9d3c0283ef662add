// The rules for the message whose reply is streaming, alike for both chat kinds: each kind's test
// file runs them on sessions of its own.
import { describe, expect, it, vi } from "vitest";
import type { FakeOpenAI } from "../../../tools/fake-openai/server";
import { contentChunk } from "../../../tools/fake-openai/server";
import type { MessageOperations, SessionMessage } from "../message-session";

export interface GeneratingSession extends MessageOperations {
  readonly chat: { messages: SessionMessage[] };
  readonly generatingId: string | undefined;
  readonly pendingMessage: boolean;
  processMessage(text: string): Promise<void>;
  newSwipe(id: string): Promise<void>;
}

export interface GeneratingSubject<Session extends GeneratingSession> {
  server: FakeOpenAI;
  /** A session on a chat whose last message is an answer showing the text "A". */
  openAnswered(): Promise<Session>;
  /** A session on a chat with no messages. */
  openEmpty(): Promise<Session>;
  storedMessages(session: Session): Promise<SessionMessage[]>;
}

export function describeMessageBeingGenerated<Session extends GeneratingSession>(
  subject: GeneratingSubject<Session>,
): void {
  const { server } = subject;

  describe("the message being generated", () => {
    // The answer showing version A whose regeneration has streamed "new" and will stream " reply".
    async function regenerating() {
      const session = await subject.openAnswered();
      server.enqueue({ kind: "stream", events: [contentChunk("new"), contentChunk(" reply")], intervalMs: 400 });
      const id = session.chat.messages.at(-1)!.id;
      const regeneration = session.newSwipe(id);
      await vi.waitFor(() => expect(session.chat.messages.at(-1)!.content).toBe("new"));
      expect(session.generatingId).toBe(id);
      return { session, id, regeneration };
    }

    it.each([
      ["a move to the previous version", (session: Session, id: string) => session.swipeLeft(id)],
      ["a move to the next version", (session: Session, id: string) => session.swipeRight(id)],
      ["deleting the shown version", (session: Session, id: string) => session.deleteSwipe(id)],
      ["an edit", (session: Session, id: string) => session.editMessage(id, "edited")],
    ])("refuses %s while its reply streams and keeps every version", async (_name, change) => {
      const { session, id, regeneration } = await regenerating();
      await expect(change(session, id)).rejects.toThrow(/^Message already in progress$/);
      await regeneration;
      expect(session.generatingId).toBeUndefined();
      const saved = (await subject.storedMessages(session)).at(-1)!;
      expect([saved.content, saved.activeIndex, saved.alternatives.map((version) => version.content)]).toEqual([
        "new reply",
        1,
        ["A"],
      ]);
    });

    it("stops its reply first when it is deleted, and the chat keeps nothing of it", async () => {
      const session = await subject.openEmpty();
      const before = server.requests.length;
      server.enqueue({ kind: "stream", events: [contentChunk("Partial")], hold: true });
      const reply = session.processMessage("Go");
      await vi.waitFor(() => expect(session.chat.messages[1]?.content).toBe("Partial"));
      await session.deleteMessage(session.chat.messages[1]!.id);
      expect([session.pendingMessage, session.generatingId]).toEqual([false, undefined]);
      await server.requests[before]!.closedByClient;
      await reply;
      expect((await subject.storedMessages(session)).map((message) => message.content)).toEqual(["Go"]);
    });
  });
}
