// Fills one message with a reply streamed from the server, saving the whole chat as the events
// arrive so that the text received so far is stored; the reply ends once its last state is.
import { CoalescedSaves } from "./coalesced-saves";
import { isAbortError } from "./openai/errors";
import { streamChatCompletion } from "./openai/client";
import { modelLabel, presetChatModel, presetProviderOptions, presetSampling } from "./preset-call";
import { missingCharacterName } from "./prompt";
import { stripNamePrefixes } from "./name-prefix";
import { buildPrompt, type SessionCore } from "./session-core";
import { templateInForce } from "./template-in-force";

function eventFailure(error: unknown): Error {
  if (error instanceof Error) return error;
  if (typeof error === "string") return new Error(error);
  return new Error("Generation failed");
}

const seconds = (since: number) => (Date.now() - since) / 1000;

export async function generateMessage(core: SessionCore, messageId: string, instruction?: string): Promise<void> {
  const { state, preset } = core;
  const message = state.chat.messages.find((candidate) => candidate.id === messageId);
  if (!message) throw new Error("Message not found");
  if (instruction !== undefined && instruction !== "") {
    message.userInstruction = instruction;
    await core.saveChat();
  }
  const template = await templateInForce();
  let prompt = buildPrompt(core, template);
  const name = state.characterMap.get(message.characterId)?.name ?? missingCharacterName;
  prompt += `Respond to the chat as ${name}.\n`;
  if (message.userInstruction) {
    prompt += `Use the following instruction as a direction for your response: ${message.userInstruction}`;
  }
  if (message.meta === undefined) {
    message.meta = { createdAt: Date.now(), model: modelLabel(preset), timeTaken: 0, reasoningTimeTaken: 0, tokens: 0 };
  }
  const meta = message.meta;
  const started = Date.now();
  state.pendingMessage = true;
  // The request stops at the user's stop and at a save that fails.
  const request = new AbortController();
  const stop = core.stopSignal();
  const onStop = () => request.abort();
  stop.addEventListener("abort", onStop, { once: true });
  if (stop.aborted) request.abort();
  const saves = new CoalescedSaves(core.saveChat, () => request.abort());
  try {
    const model = await presetChatModel(preset);
    const events = streamChatCompletion(model, {
      system: template.systemPrompt,
      messages: [{ role: "user", content: prompt }],
      ...presetSampling(preset),
      abortSignal: request.signal,
      providerOptions: presetProviderOptions(preset),
    });
    let reasoning = "";
    let text = "";
    for await (const event of events) {
      switch (event.type) {
        case "reasoning-delta":
          reasoning += event.text;
          message.reasoning = reasoning.trim();
          meta.reasoningTimeTaken = seconds(started);
          break;
        case "text-delta":
          text = stripNamePrefixes(text + event.text, name);
          message.content = text.trim();
          meta.timeTaken = seconds(started);
          break;
        case "finish":
          state.chat.totalTokens = event.totalUsage.totalTokens ?? 0;
          if (event.totalUsage.outputTokens === undefined) delete meta.tokens;
          else meta.tokens = event.totalUsage.outputTokens;
          break;
        case "error":
          // What came before the error is still written; the error itself is what fails.
          await saves.flush().catch(() => undefined);
          throw eventFailure(event.error);
      }
      saves.request();
    }
    // The reply is finished once its final state is stored.
    await saves.flush();
  } catch (error) {
    if (!isAbortError(error)) throw error;
  } finally {
    stop.removeEventListener("abort", onStop);
    state.pendingMessage = false;
  }
}
