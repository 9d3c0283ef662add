// The set-up engine test files share: a fake OpenAI-compatible server, and for session tests the
// harness with the data store open, a fresh Pinia and chats made through the record stores.
import { createPinia, setActivePinia } from "pinia";
import { afterEach, beforeAll } from "vitest";
import { openDatabase } from "@/data/database";
import { useHarness, type Harness } from "@/testing/harness";
import { suiteValue } from "@/testing/suite-value";
import { startFakeOpenAI, type FakeOpenAI } from "../../../tools/fake-openai/server";
import { createChatSession, type ChatSession } from "../chat-session";
import { makeChat, type ChatFixture, type ChatSpec } from "./session-fixtures";

/** A fake server for the enclosing suite: started before its tests, stopped after them. */
export function useFakeOpenAI(): FakeOpenAI {
  return suiteValue(startFakeOpenAI, (server) => server.stop());
}

export type RequestBody = Record<string, unknown> & { messages: { role: string; content: string }[] };

export interface SessionFixture {
  harness: Harness;
  server: FakeOpenAI;
  /** A chat made from `spec` against the fake server, and a session opened on it. */
  openChat(spec: Omit<ChatSpec, "serverUrl">): Promise<ChatFixture & { session: ChatSession }>;
  /** The JSON body of the server's request number `index`. */
  requestBody(index: number): RequestBody;
}

/** Everything a chat session needs; answers a test left held are let go after it. */
export function useSessionFixture(): SessionFixture {
  const harness = useHarness();
  beforeAll(async () => {
    await openDatabase();
  });
  const server = useFakeOpenAI();
  beforeAll(() => {
    setActivePinia(createPinia());
  });
  afterEach(() => server.release());
  return {
    harness,
    server,
    async openChat(spec) {
      const fixture = await makeChat({ ...spec, serverUrl: server.url });
      const session = await createChatSession(fixture.chatId, fixture.presetId);
      return { ...fixture, session };
    },
    requestBody: (index) => server.requests[index]!.json as RequestBody,
  };
}
