import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { database, openDatabase } from "@/data/database";
import { instructChatList } from "@/data/lists";
import type { InstructMessage } from "@/data/records";
import { instructChatsRepository } from "@/data/repository";
import { answerNextDialog, shownDialogs } from "@/testing/desktop";
import { useHarness } from "@/testing/harness";
import { exportInstructChat, importInstructChat, newInstructChat } from "./instruct-chat-actions";
import { instructChatFileName } from "./instruct-chat-file";

const message: InstructMessage = {
  id: "m1",
  role: "user",
  content: "What is 2+2?",
  reasoning: "",
  activeIndex: 0,
  alternatives: [{ content: "What is 2+2?", reasoning: "" }],
};

describe("instruct-chat file names", () => {
  it.each([
    ["My Chat", "instruct_chat_my_chat_2025-01-02T03:04:05.678Z.json"],
    ["Ünï-cödé 1", "instruct_chat__n__c_d__1_2025-01-02T03:04:05.678Z.json"],
    ["a😀b", "instruct_chat_a__b_2025-01-02T03:04:05.678Z.json"],
    ["", "instruct_chat__2025-01-02T03:04:05.678Z.json"],
  ])("%j is offered as %s", (name, fileName) => {
    expect(instructChatFileName(name, new Date("2025-01-02T03:04:05.678Z"))).toBe(fileName);
  });
});

describe("instruct-chat library files", () => {
  const harness = useHarness();
  let folder: string;
  beforeAll(async () => {
    await openDatabase();
  });
  beforeEach(async () => {
    await database.execute("DELETE FROM instruct_chats");
    folder = mkdtempSync(join(harness.dataRoot, "files-"));
  });

  async function importFile(text: string): Promise<string | undefined> {
    const path = join(folder, `import-${Math.random()}.json`);
    writeFileSync(path, text);
    await answerNextDialog(harness, [path]);
    try {
      expect(await importInstructChat()).toBe("done");
      return undefined;
    } catch (failure) {
      return (failure as Error).message;
    }
  }

  it("writes the file with its members in order and reads it back as a second chat", async () => {
    const id = await instructChatsRepository.create({
      name: "Maths: basics",
      systemPrompt: "Answer briefly.",
      createDate: 1234,
      messages: [message],
      totalTokens: 42,
      archived: true,
    });
    const path = join(folder, "export.json");
    await answerNextDialog(harness, [path]);
    expect(await exportInstructChat(id)).toBe("done");
    const shown = (await shownDialogs(harness)).at(-1)!;
    expect(shown.kind).toBe("save");
    expect(shown.filters).toEqual([{ name: "JSON", extensions: ["json"] }]);
    expect(shown.defaultPath).toMatch(/^instruct_chat_maths__basics_\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\.json$/);

    const text = readFileSync(path, "utf8");
    const stored = await instructChatsRepository.get(id);
    expect(text).toBe(
      JSON.stringify(
        {
          id,
          lastUpdate: stored.lastUpdate,
          name: "Maths: basics",
          systemPrompt: "Answer briefly.",
          createDate: 1234,
          archived: true,
          totalTokens: 42,
          messages: [message],
        },
        null,
        2,
      ),
    );

    const before = Date.now();
    expect(await importFile(text)).toBeUndefined();
    const copy = (await instructChatList()).find((chat) => chat.id !== id)!;
    expect(copy).toMatchObject({
      name: "Maths: basics",
      systemPrompt: "Answer briefly.",
      createDate: 1234,
      messages: [message],
      totalTokens: 42,
      archived: false,
    });
    expect(copy.lastUpdate).toBeGreaterThanOrEqual(before);
  });

  it("fills an absent or empty system prompt and an absent creation time", async () => {
    const before = Date.now();
    expect(await importFile(JSON.stringify({ name: "a", systemPrompt: "", messages: [] }))).toBeUndefined();
    const [chat] = await instructChatList();
    expect(chat?.systemPrompt).toBe("You are a helpful assistant.");
    expect(chat?.createDate).toBeGreaterThanOrEqual(before);
  });

  it("takes only the chat's own members from the file", async () => {
    const file = { id: "chosen-id", name: "n", messages: [], archived: true, lastUpdate: 5, extra: "x" };
    expect(await importFile(JSON.stringify(file))).toBeUndefined();
    const [chat] = await instructChatList();
    expect(chat?.id).not.toBe("chosen-id");
    expect(chat?.archived).toBe(false);
    expect(chat?.lastUpdate).not.toBe(5);
  });

  it.each([
    ["without a name", { messages: [] }],
    ["without messages", { name: "n" }],
    ["with a message of another role", { name: "n", messages: [{ ...message, role: "system" }] }],
  ])("refuses a file %s and writes nothing", async (_case, file) => {
    expect(await importFile(JSON.stringify(file))).toMatch(/^Import failed: /);
    expect(await instructChatList()).toEqual([]);
  });

  it.each([
    ["past its versions", 2],
    ["far past its versions", 99],
    ["beyond every whole number", 1e308],
    ["below the first version", -1],
    ["between two versions", 0.5],
  ])("refuses a message whose shown version is %s and writes nothing", async (_case, activeIndex) => {
    const file = { name: "n", messages: [message, { ...message, id: "m2", activeIndex }] };
    const text = await importFile(JSON.stringify(file));
    expect(text).toMatch(/^Import failed: /);
    expect(text).toContain("activeIndex must be a whole number from 0 to 1");
    expect(await instructChatList()).toEqual([]);
  });

  it("refuses a file that is not JSON with the parser's text", async () => {
    const text = await importFile("{ not json");
    expect(text).toMatch(/^Import failed: .*JSON/);
    expect(await instructChatList()).toEqual([]);
  });

  it("stops without a word when the dialogs are cancelled", async () => {
    const id = await newInstructChat();
    await answerNextDialog(harness, []);
    expect(await exportInstructChat(id)).toBe("cancelled");
    await answerNextDialog(harness, []);
    expect(await importInstructChat()).toBe("cancelled");
    expect((await instructChatList()).map((chat) => chat.id)).toEqual([id]);
  });

  it("starts a new chat with the default system prompt, named by the local time", async () => {
    const id = await newInstructChat();
    const chat = await instructChatsRepository.get(id);
    expect(chat).toMatchObject({ systemPrompt: "You are a helpful assistant.", archived: false, messages: [] });
    expect(chat.name).not.toBe("");
  });
});
