// Files that once broke the instruct-chat import, kept as they were found.
import { beforeAll, describe, expect, it } from "vitest";
import { database, openDatabase } from "@/data/database";
import { instructChatsRepository } from "@/data/repository";
import { useHarness } from "@/testing/harness";
import { thrownBy } from "@/testing/property";
import { instructChatFromFile } from "./instruct-chat-file";

// A file whose one message's meta holds `lists` lists inside each other: the file, the message
// list, the message and the meta make four levels more.
function nestedFile(lists: number): string {
  const nested = `${"[".repeat(lists)}${"]".repeat(lists)}`;
  const message = `{"id":"m","role":"user","content":"c","reasoning":"","activeIndex":0,"alternatives":[],"meta":{"x":${nested}}}`;
  return `{"name":"n","createDate":1,"messages":[${message}]}`;
}

describe("importing an instruct-chat file", () => {
  useHarness();
  beforeAll(async () => {
    await openDatabase();
  });

  const rowCount = async () => (await database.select<{ n: number }>("SELECT count(*) AS n FROM instruct_chats"))[0]!.n;

  it.each([
    ["one level over the limit", 253],
    ["so deep that writing it back overflows the stack", 200_000],
  ])("refuses values nested %s, with words, and writes nothing", async (_name, lists) => {
    const before = await rowCount();
    const failure = await thrownBy(() => instructChatsRepository.create(instructChatFromFile(nestedFile(lists))));
    expect((failure as Error).message).toBe("The file nests its values more than 256 levels deep");
    expect(await rowCount()).toBe(before);
  });

  it("imports values nested as deep as the limit", async () => {
    const id = await instructChatsRepository.create(instructChatFromFile(nestedFile(252)));
    const nested: unknown = JSON.parse(`${"[".repeat(252)}${"]".repeat(252)}`);
    expect((await instructChatsRepository.get(id)).messages[0]!.meta).toEqual({ x: nested });
  });
});
