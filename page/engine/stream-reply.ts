// Streams one reply from the server into a message, saving it as the events arrive so that the
// text received so far is stored; the reply ends once the state shown last is, stopped or not.
import type { GenerationPreset, MessageMeta } from "@/data/records";
import { CoalescedSaves, rowPauseMs } from "./coalesced-saves";
import { streamChatCompletion } from "./openai/client";
import { isAbortError } from "./openai/errors";
import type { CallSettings, TokenUsage } from "./openai/types";
import { presetChatModel, presetProviderOptions, presetSampling } from "./preset-call";
import { followGrowth } from "./reply-growth";
import { replyText, type ReplyText } from "./reply-text";

export interface ReplyRequest {
  preset: GenerationPreset;
  system: CallSettings["system"];
  messages: CallSettings["messages"];
  /** The stop handle of the flow that asked for this reply. */
  stop: AbortSignal;
  /** Stores the message as it stands, with the chat's token count. */
  saveReply(): Promise<void>;
  /** The write that adds the message to the stored chat, when it runs beside the request. */
  written?: Promise<void>;
  /** About the stored row's size in bytes, which every save writes whole. */
  rowBytes: number;
  /** The message the reply fills, and its meta, which takes the time each part took. */
  message: { content: string; reasoning: string };
  meta: MessageMeta;
  /** The speaker whose name prefixes are taken off the text as it arrives. */
  speaker?: string;
  /** The usage the server reported at the end. */
  finish(usage: TokenUsage): void;
}

function eventFailure(error: unknown): Error {
  if (error instanceof Error) return error;
  if (typeof error === "string") return new Error(error);
  return new Error("Generation failed");
}

const seconds = (since: number) => (Date.now() - since) / 1000;

export async function streamReply(reply: ReplyRequest): Promise<void> {
  const content = replyText(reply.speaker);
  // Followed until the reply has ended, its last save included: the screen shows it growing till then.
  const unfollow = followGrowth(reply.message, content.growth);
  try {
    await streamInto(reply, content);
  } finally {
    unfollow();
  }
}

async function streamInto(reply: ReplyRequest, content: ReplyText): Promise<void> {
  const { preset, message, meta } = reply;
  const reasoning = replyText();
  const started = Date.now();
  // The request stops at the user's stop and at a save that fails.
  const request = new AbortController();
  const onStop = () => request.abort();
  reply.stop.addEventListener("abort", onStop, { once: true });
  if (reply.stop.aborted) request.abort();
  const saves = new CoalescedSaves(reply.saveReply, () => request.abort(), {
    after: reply.written,
    // The row grows with the reply: a long reply in a short chat pauses as a long chat does.
    minimumPauseMs: () => rowPauseMs(reply.rowBytes + message.content.length + message.reasoning.length),
  });
  try {
    const model = await presetChatModel(preset);
    const events = streamChatCompletion(model, {
      system: reply.system,
      messages: reply.messages,
      ...presetSampling(preset),
      abortSignal: request.signal,
      providerOptions: presetProviderOptions(preset),
    });
    for await (const event of events) {
      switch (event.type) {
        case "reasoning-delta":
          message.reasoning = reasoning.add(event.text);
          meta.reasoningTimeTaken = seconds(started);
          break;
        case "text-delta":
          message.content = content.add(event.text);
          meta.timeTaken = seconds(started);
          break;
        case "finish":
          reply.finish(event.totalUsage);
          break;
        case "error":
          throw eventFailure(event.error);
      }
      saves.request();
    }
  } catch (error) {
    // What came before a failure is still written; the failure itself is what ends the reply. A
    // failed save aborts the request: its own failure is raised by the flush below.
    if (!isAbortError(error)) {
      await saves.flush().catch(() => undefined);
      throw error;
    }
  } finally {
    reply.stop.removeEventListener("abort", onStop);
  }
  // Finished, stopped or left: the reply ends once what is shown is stored.
  await saves.flush();
}
