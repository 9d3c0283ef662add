// Fills one message of a role-play chat with a reply streamed from the server, asked for with the
// chat's rendered prompt and the responding character's name.
import { toRaw } from "vue";
import { isAbortError } from "./openai/errors";
import { modelLabel } from "./preset-call";
import { missingCharacterName } from "./prompt";
import { buildPrompt, type SessionCore } from "./session-core";
import { storedSize } from "./stored-size";
import { streamReply } from "./stream-reply";
import { templateInForce } from "./template-in-force";

/** `written` is the write that stores the message, when it runs beside the request. */
export async function generateMessage(
  core: SessionCore,
  messageId: string,
  instruction?: string,
  written?: Promise<void>,
): Promise<void> {
  const { state, preset } = core;
  const message = state.chat.messages.find((candidate) => candidate.id === messageId);
  if (!message) throw new Error("Message not found");
  if (instruction !== undefined && instruction !== "") {
    message.userInstruction = instruction;
    await core.saveMessage(messageId);
  }
  const template = await templateInForce(core.settings.template);
  // Pending from the prompt's rendering on, which may take seconds: Stop ends it too.
  state.pendingMessage = true;
  const stop = core.stopSignal();
  try {
    let prompt: string;
    try {
      prompt = await buildPrompt(core, template, stop);
    } catch (error) {
      if (isAbortError(error)) return;
      throw error;
    }
    const name = state.characterMap.get(message.characterId)?.name ?? missingCharacterName;
    prompt += `Respond to the chat as ${name}.\n`;
    if (message.userInstruction) {
      prompt += `Use the following instruction as a direction for your response: ${message.userInstruction}`;
    }
    if (message.meta === undefined) {
      message.meta = {
        createdAt: Date.now(),
        model: modelLabel(preset),
        timeTaken: 0,
        reasoningTimeTaken: 0,
        tokens: 0,
      };
    }
    const meta = message.meta;
    await streamReply({
      preset,
      system: template.systemPrompt,
      messages: [{ role: "user", content: prompt }],
      stop,
      saveReply: () => core.saveMessage(messageId),
      written,
      rowBytes: storedSize(toRaw(state.chat.messages)),
      message,
      meta,
      speaker: name,
      finish: (usage) => {
        state.chat.totalTokens = usage.totalTokens ?? 0;
        if (usage.outputTokens === undefined) delete meta.tokens;
        else meta.tokens = usage.outputTokens;
      },
    });
  } finally {
    state.pendingMessage = false;
  }
}
