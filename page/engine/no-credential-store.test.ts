import { readFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { noCredentialStoreText, onCredentialStoreMissing } from "@/data/credential-store";
import { database, openDatabase } from "@/data/database";
import { moveOldPresetKeys } from "@/data/preset-keys";
import { generationPresetsRepository } from "@/data/repository";
import { useHarnessWithoutSecretService } from "@/testing/harness-without-secret-service";
import { textStream } from "../../tools/fake-openai/server";
import { createChatSession } from "./chat-session";
import { defaultSummaryOptions } from "@/data/summary-options";
import { useFakeOpenAI } from "./testing/fixture";
import { makeChat } from "./testing/session-fixtures";

describe("a desktop without a credential store", () => {
  const harness = useHarnessWithoutSecretService();
  const server = useFakeOpenAI();
  const notices: string[] = [];
  beforeAll(async () => {
    await openDatabase();
    onCredentialStoreMissing((text) => notices.push(text));
  });

  const warnings = () =>
    readFileSync(join(harness.dataRoot, "data/com.lumivox.Lumivox/logs/Lumivox.log"), "utf8")
      .split("\n")
      .filter((line) => line.includes("[WARN]"));

  it("chats through a preset without a key, telling once that keys cannot be read", async () => {
    const { chatId, presetId } = await makeChat({ characters: ["Bob"], serverUrl: server.url });
    const settings = { template: undefined, summarization: { ...defaultSummaryOptions } };
    const session = await createChatSession(chatId, presetId, settings);
    server.enqueue(textStream(["Hello there"]));
    await session.processMessage("Hi");
    expect(session.chat.messages.map((message) => message.content)).toEqual(["Hi", "Hello there"]);
    expect(server.requests.at(-1)!.headers.authorization).toBeUndefined();

    expect((await generationPresetsRepository.get(presetId)).generationKey).toBeNull();
    expect(notices).toEqual([noCredentialStoreText]);
    await expect.poll(() => warnings().length).toBe(1);
    expect(warnings()[0]).toContain(`["${noCredentialStoreText}","no Secret Service answered: `);
  });

  it("saves and deletes a preset without a key, and still refuses to store a key", async () => {
    const preset = {
      name: "Local",
      generationProvider: "openai-compatible",
      generationServer: server.url,
      generationModel: "m",
    };
    const id = await generationPresetsRepository.create(preset);
    await generationPresetsRepository.update(id, { ...preset, generationKey: "" });
    await generationPresetsRepository.delete(id);
    await expect(generationPresetsRepository.get(id)).rejects.toThrow("Generation preset not found");
    const failure: unknown = await generationPresetsRepository.create({ ...preset, generationKey: "sk-secret" }).then(
      () => "resolved",
      (caught: unknown) => caught,
    );
    expect(failure).toMatch(/^no Secret Service answered: /);
    expect(notices).toHaveLength(1);
  });

  it("leaves keys of older data in their rows, so the page still starts", async () => {
    await database.execute(
      "INSERT INTO generation_presets (id, last_update, name, generation_provider, generation_server, generation_model, generation_key) VALUES ('old-preset', 1, 'Old', 'openai-compatible', 'http://127.0.0.1:9', 'm', 'sk-old')",
    );
    await moveOldPresetKeys();
    expect(await database.select("SELECT generation_key FROM generation_presets WHERE id = 'old-preset'")).toEqual([
      { generation_key: "sk-old" },
    ]);
    expect(notices).toHaveLength(1);
  });
});
