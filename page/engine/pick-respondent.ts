// Asks the model which character speaks next. Never fails its caller once the request has
// begun: the first candidate speaks then. The user's Stop ends the choice, and no one speaks.
import { logger } from "@/data/logger";
import { requestChoice } from "./openai/client";
import { isAbortError } from "./openai/errors";
import { presetChatModel, presetProviderOptions } from "./preset-call";
import type { PromptTemplate } from "./prompt";
import { buildPrompt, type LoadedCharacter, type SessionCore } from "./session-core";
import { templateInForce } from "./template-in-force";

const description = "Select which character should speak next in the roleplay chat based on context and recent turns.";

async function requestRespondent(
  core: SessionCore,
  candidates: LoadedCharacter[],
  template: PromptTemplate,
  chatPrompt: string,
  stop: AbortSignal,
): Promise<string | undefined> {
  const fallback = candidates[0]!;
  const names = candidates.map((candidate) => candidate.name);
  const prompt =
    chatPrompt +
    "Based on the chat history and context, pick which character should respond next in the chat.\n" +
    `The options are: ${names.join(", ")}.`;
  const started = Date.now();
  try {
    const model = await presetChatModel(core.preset);
    const choice = requestChoice(
      model,
      {
        system: template.systemPrompt,
        messages: [{ role: "user", content: prompt }],
        reasoning: core.preset.reasoning ?? undefined,
        providerOptions: presetProviderOptions(core.preset),
        abortSignal: stop,
      },
      names,
      description,
    );
    const result = await choice;
    if (stop.aborted) return undefined;
    const respondent = candidates.find((candidate) => candidate.name === result);
    if (!respondent) throw new Error("Failed to pick a respondent");
    logger.debug(`Picked respondent: ${respondent.name} (took ${(Date.now() - started) / 1000} seconds)`);
    return respondent.id;
  } catch (error) {
    if (stop.aborted) return undefined;
    logger.error("Error picking respondent:", error);
    return fallback.id;
  }
}

/** The id of the character who speaks next, or undefined when the user stopped the choice. */
export async function pickRespondent(core: SessionCore, candidates: LoadedCharacter[]): Promise<string | undefined> {
  const template = await templateInForce(core.settings.template);
  core.state.pendingPick = true;
  // No time limit: a local server may need minutes to read a long prompt, and Stop is the way out.
  const stop = core.stopSignal();
  try {
    let prompt: string;
    try {
      prompt = await buildPrompt(core, template, stop);
    } catch (error) {
      // A prompt that cannot be rendered fails the reply; a stop during its rendering ends it.
      if (isAbortError(error)) return undefined;
      throw error;
    }
    return await requestRespondent(core, candidates, template, prompt, stop);
  } finally {
    core.state.pendingPick = false;
  }
}
