// Shapes shared by the chat-completions client and its callers.

export type ReasoningLevel = "provider-default" | "none" | "minimal" | "low" | "medium" | "high" | "xhigh";

export type JsonValue = string | number | boolean | null | JsonValue[] | { [key: string]: JsonValue };
export type JsonObject = { [key: string]: JsonValue };

/** A request body as it is built; members without a value are dropped when it is sent. */
export type RequestBody = Record<string, unknown>;
export type RequestBodyTransform = (body: RequestBody) => RequestBody;

export interface ChatModelOptions {
  providerName: string;
  baseURL: string;
  apiKey?: string | undefined;
  includeUsage: boolean;
  supportsStructuredOutputs: boolean;
  transformRequestBody: RequestBodyTransform;
}

export interface ChatModel extends ChatModelOptions {
  /** The endpoint's base URL with one trailing "/" removed. */
  baseURL: string;
  modelId: string;
}

export interface PromptMessage {
  role: "user" | "assistant";
  content: string;
}

export interface CallSettings {
  /** Without a system text the request has no system message at all. */
  system?: string | undefined;
  messages: PromptMessage[];
  reasoning?: ReasoningLevel | undefined;
  seed?: number | undefined;
  temperature?: number | undefined;
  topP?: number | undefined;
  topK?: number | undefined;
  frequencyPenalty?: number | undefined;
  presencePenalty?: number | undefined;
  maxOutputTokens?: number | undefined;
  abortSignal?: AbortSignal | undefined;
  /** Options of the provider `openaiCompatible`: a JSON object. */
  providerOptions?: JsonObject | undefined;
}

export interface TokenUsage {
  inputTokens: number | undefined;
  outputTokens: number | undefined;
  totalTokens: number | undefined;
}

export type ChatStreamEvent =
  | { type: "start" }
  | { type: "start-step" }
  | { type: "reasoning-start" }
  | { type: "reasoning-delta"; text: string }
  | { type: "reasoning-end" }
  | { type: "text-start" }
  | { type: "text-delta"; text: string }
  | { type: "text-end" }
  | { type: "finish-step" }
  | { type: "finish"; totalUsage: TokenUsage }
  | { type: "error"; error: unknown }
  | { type: "abort" };

export interface ChatCompletion {
  text: string;
  totalUsage: TokenUsage;
}
