// The set-up engine test files share: a fake OpenAI-compatible server, and for session tests the
// harness with the data store open, plain settings values and chats made through the record stores.
import { afterEach, beforeAll } from "vitest";
import { openDatabase } from "@/data/database";
import { useHarness, type Harness } from "@/testing/harness";
import { suiteValue } from "@/testing/suite-value";
import { startFakeOpenAI, type FakeOpenAI } from "../../../tools/fake-openai/server";
import { createChatSession, type ChatSession } from "../chat-session";
import { defaultSummaryOptions, type SummaryOptions } from "@/data/summary-options";
import type { SessionSettings } from "../session-settings";
import { makeChat, type ChatFixture, type ChatSpec } from "./session-fixtures";

/** A fake server for the enclosing suite: started before its tests, stopped after them. */
export function useFakeOpenAI(): FakeOpenAI {
  return suiteValue(startFakeOpenAI, (server) => server.stop());
}

export type RequestBody = Record<string, unknown> & { messages: { role: string; content: string }[] };

/** Settings as plain values that a test changes in place; back to the defaults after each test. */
export interface PlainSettings extends SessionSettings {
  template: string | undefined;
  summarization: SummaryOptions;
}

export interface SessionFixture {
  harness: Harness;
  server: FakeOpenAI;
  settings: PlainSettings;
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
  const settings: PlainSettings = { template: undefined, summarization: { ...defaultSummaryOptions } };
  afterEach(() => {
    server.release();
    settings.template = undefined;
    settings.summarization = { ...defaultSummaryOptions };
  });
  return {
    harness,
    server,
    settings,
    async openChat(spec) {
      const fixture = await makeChat({ ...spec, serverUrl: server.url });
      const session = await createChatSession(fixture.chatId, fixture.presetId, settings);
      return { ...fixture, session };
    },
    requestBody: (index) => server.requests[index]!.json as RequestBody,
  };
}
