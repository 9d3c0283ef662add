// Asks the model which character speaks next. Never fails its caller once the request has
// begun: the first candidate speaks then.
import { logger } from "@/data/logger";
import { requestChoice } from "./openai/client";
import { presetChatModel, presetProviderOptions } from "./preset-call";
import { buildPrompt, type LoadedCharacter, type SessionCore } from "./session-core";
import { templateInForce } from "./template-in-force";

export const pickTimeLimitMs = 60_000;

const description = "Select which character should speak next in the roleplay chat based on context and recent turns.";

export async function pickRespondent(core: SessionCore, candidates: LoadedCharacter[]): Promise<string> {
  const fallback = candidates[0]!;
  const template = await templateInForce(core.settings.template);
  const names = candidates.map((candidate) => candidate.name);
  const prompt =
    buildPrompt(core, template) +
    "Based on the chat history and context, pick which character should respond next in the chat.\n" +
    `The options are: ${names.join(", ")}.`;
  const started = Date.now();
  core.state.pendingPick = true;
  // A silent server must not hold the chat: the choice gives up after the time limit.
  const limit = new AbortController();
  const timer = setTimeout(
    () => limit.abort(new Error(`No answer within ${pickTimeLimitMs / 1000} seconds`)),
    pickTimeLimitMs,
  );
  try {
    const model = await presetChatModel(core.preset);
    const choice = requestChoice(
      model,
      {
        system: template.systemPrompt,
        messages: [{ role: "user", content: prompt }],
        reasoning: core.preset.reasoning ?? undefined,
        providerOptions: presetProviderOptions(core.preset),
        abortSignal: limit.signal,
      },
      names,
      description,
    );
    const result = await choice;
    const respondent = candidates.find((candidate) => candidate.name === result);
    if (!respondent) throw new Error("Failed to pick a respondent");
    logger.debug(`Picked respondent: ${respondent.name} (took ${(Date.now() - started) / 1000} seconds)`);
    return respondent.id;
  } catch (error) {
    logger.error("Error picking respondent:", error);
    return fallback.id;
  } finally {
    clearTimeout(timer);
    core.state.pendingPick = false;
  }
}
