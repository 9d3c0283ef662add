// Summaries of older role-play messages: made on request, one non-streamed request per
// message, and shown in prompts in place of the text while summarization is on.
import { logger } from "@/data/logger";
import type { ChatMessage, GenerationPreset } from "@/data/records";
import { generationPresetsRepository } from "@/data/repository";
import { generateChatCompletion } from "./openai/client";
import { presetChatModel, presetProviderOptions, presetSampling } from "./preset-call";
import { characterLines, speakerLabel } from "./prompt";
import { RenderBudget } from "./render-budget";
import type { SessionCore } from "./session-core";

export interface SummaryState {
  pendingSummary: boolean;
  summaryProgress: { current: number; total: number };
  readonly unsummarizedMessages: ChatMessage[];
}

// Settings fields are stored untyped; an emptied field holds the empty text.
function wholeCount(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? Math.max(0, Math.floor(value)) : 0;
}

/** The older messages a summary batch would summarize; the newest `recentMessagesToKeep` never are. */
export function unsummarizedMessages(messages: readonly ChatMessage[], recentMessagesToKeep: unknown): ChatMessage[] {
  const keep = typeof recentMessagesToKeep === "number" ? recentMessagesToKeep : 0;
  const cut = Math.trunc(Math.max(0, messages.length - keep));
  return messages.slice(0, cut).filter((message) => message.content !== "" && !message.summary);
}

async function summaryPrompt(core: SessionCore, position: number, contextMessages: unknown): Promise<string> {
  const { messages } = core.state.chat;
  const labelOf = (message: ChatMessage) => speakerLabel(message.characterId, core.state.characterMap);
  const biographies = await characterLines(
    core.characters,
    core.userCharacter.name,
    new RenderBudget("The prompt's templates"),
  );
  const context = messages
    .slice(Math.max(0, position - wholeCount(contextMessages)), position)
    .filter((message) => message.content !== "")
    .map((message) => `${labelOf(message)}: ${message.content}`)
    .join("\n");
  const target = messages[position]!;
  return (
    `Character biographies:\n${biographies}\n\n` +
    `Previous messages (context only):\n${context || "[None]"}\n\n` +
    `Message to summarize:\n${labelOf(target)}: ${target.content}`
  );
}

async function summaryPreset(core: SessionCore, id: unknown): Promise<GenerationPreset> {
  return typeof id === "string" && id !== "" ? generationPresetsRepository.get(id) : core.preset;
}

/** Makes and stores the summary of one message. */
export async function summarizeMessage(core: SessionCore, id: string): Promise<void> {
  const settings = core.settings.summarization;
  const position = core.state.chat.messages.findIndex((candidate) => candidate.id === id);
  if (position < 0) throw new Error("Message not found");
  const message = core.state.chat.messages[position]!;
  if (message.content === "") throw new Error("Cannot summarize an empty message");
  const prompt = await summaryPrompt(core, position, settings.contextMessages);
  message.meta ??= {};
  const meta = message.meta;
  meta.summaryTokens = 0;
  meta.summaryTimeTaken = 0;
  const started = Date.now();
  const preset = await summaryPreset(core, settings.generationPreset);
  const model = await presetChatModel(preset);
  const reply = await generateChatCompletion(model, {
    system: settings.systemPrompt,
    messages: [{ role: "user", content: prompt }],
    ...presetSampling(preset),
    providerOptions: presetProviderOptions(preset),
  });
  const seconds = (Date.now() - started) / 1000;
  message.summary = reply.text.trim();
  meta.summaryTimeTaken = seconds;
  const tokens = reply.totalUsage.outputTokens;
  if (tokens === undefined) delete meta.summaryTokens;
  else meta.summaryTokens = tokens;
  logger.info(`Summary Tokens: ${tokens}, Summary Time: ${seconds.toFixed(2)}s`);
  await core.saveMessage(id);
}

/** Summarizes the unsummarized messages strictly one after another; the first failure ends it. */
export async function summarizeChat(batch: SummaryState, summarize: (id: string) => Promise<void>): Promise<void> {
  if (batch.pendingSummary) throw new Error("Message summarization already in progress");
  const list = [...batch.unsummarizedMessages];
  batch.pendingSummary = true;
  batch.summaryProgress.current = 0;
  batch.summaryProgress.total = list.length;
  try {
    for (const message of list) {
      batch.summaryProgress.current += 1;
      await summarize(message.id);
    }
  } finally {
    batch.pendingSummary = false;
    batch.summaryProgress.current = 0;
    batch.summaryProgress.total = 0;
  }
}
