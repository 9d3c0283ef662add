// The chat-completions body, member by member and in the order servers are known to get it.
import { ArgumentCheckError, InvalidPromptError, InvalidProviderOptionsError } from "./errors";
import { reasoningEffortOf } from "./reasoning";
import type { CallSettings, ChatModel, JsonObject, RequestBody } from "./types";

export interface ChoiceFormat {
  options: string[];
  description: string;
}

interface InterpretedOptions {
  user: string | undefined;
  reasoningEffort: string | undefined;
  textVerbosity: string | undefined;
  strictJsonSchema: boolean | undefined;
  rest: JsonObject;
}

// Never taken from the provider options: the client sets these itself, or leaves them out.
const ownMembers = ["reasoning_effort", "verbosity", "messages", "tools", "tool_choice"];
const streamMembers = ["stream", "stream_options"];

/** Fails before anything is sent, like the server would have, but with clearer texts. */
export function checkCallSettings(settings: CallSettings): void {
  const { maxOutputTokens } = settings;
  if (maxOutputTokens !== undefined) {
    if (!Number.isInteger(maxOutputTokens)) {
      throw new ArgumentCheckError("maxOutputTokens", "maxOutputTokens must be an integer");
    }
    if (maxOutputTokens < 1) throw new ArgumentCheckError("maxOutputTokens", "maxOutputTokens must be >= 1");
  }
  for (const parameter of ["temperature", "topP", "topK", "presencePenalty", "frequencyPenalty"] as const) {
    const value: unknown = settings[parameter];
    if (value !== undefined && typeof value !== "number") {
      throw new ArgumentCheckError(parameter, `${parameter} must be a number`);
    }
  }
  if (settings.seed !== undefined && !Number.isInteger(settings.seed)) {
    throw new ArgumentCheckError("seed", "seed must be an integer");
  }
  if (settings.messages.length === 0) throw new InvalidPromptError("messages must not be empty");
}

function interpretOptions(providerName: string, options: JsonObject): InterpretedOptions {
  const { user, reasoningEffort, textVerbosity, strictJsonSchema, ...rest } = options;
  const isText = (value: unknown) => value === undefined || typeof value === "string";
  if (!isText(user) || !isText(reasoningEffort) || !isText(textVerbosity)) {
    throw new InvalidProviderOptionsError(providerName);
  }
  if (strictJsonSchema !== undefined && typeof strictJsonSchema !== "boolean") {
    throw new InvalidProviderOptionsError(providerName);
  }
  return {
    user: user as string | undefined,
    reasoningEffort: reasoningEffort as string | undefined,
    textVerbosity: textVerbosity as string | undefined,
    strictJsonSchema: strictJsonSchema as boolean | undefined,
    rest,
  };
}

function choiceResponseFormat(choice: ChoiceFormat, strict: boolean): JsonObject {
  return {
    type: "json_schema",
    json_schema: {
      schema: {
        $schema: "http://json-schema.org/draft-07/schema#",
        type: "object",
        properties: { result: { type: "string", enum: [...choice.options] } },
        required: ["result"],
        additionalProperties: false,
      },
      strict,
      name: "response",
      description: choice.description,
    },
  };
}

/**
 * Builds the body after the checks and applies the model's transform. Members left undefined
 * keep their place and are dropped by JSON.stringify.
 */
export function buildRequestBody(
  model: ChatModel,
  settings: CallSettings,
  mode: { stream: boolean; choice?: ChoiceFormat | undefined },
): RequestBody {
  checkCallSettings(settings);
  const options = interpretOptions(model.providerName, settings.providerOptions ?? {});
  const copied: JsonObject = {};
  const dropped = mode.stream ? [...ownMembers, ...streamMembers] : ownMembers;
  for (const [key, value] of Object.entries(options.rest)) {
    if (!dropped.includes(key)) copied[key] = value;
  }
  const body: RequestBody = {
    model: model.modelId,
    user: options.user,
    max_tokens: settings.maxOutputTokens,
    temperature: settings.temperature,
    top_p: settings.topP,
    frequency_penalty: settings.frequencyPenalty,
    presence_penalty: settings.presencePenalty,
    response_format: mode.choice ? choiceResponseFormat(mode.choice, options.strictJsonSchema !== false) : undefined,
    seed: settings.seed,
    ...copied,
    reasoning_effort: options.reasoningEffort ?? reasoningEffortOf(settings.reasoning),
    verbosity: options.textVerbosity,
    messages: [
      ...(settings.system === undefined ? [] : [{ role: "system", content: settings.system }]),
      ...settings.messages.map((message) => ({ role: message.role, content: message.content })),
    ],
  };
  if (mode.stream) {
    body.stream = true;
    body.stream_options = model.includeUsage ? { include_usage: true } : undefined;
  }
  return model.transformRequestBody(body);
}
