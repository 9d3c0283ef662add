// Failures of the chat-completions client. Their names appear in retry messages.

export class ApiCallError extends Error {
  override readonly name = "ApiCallError";
  constructor(
    message: string,
    readonly statusCode: number | undefined,
    readonly responseHeaders: Record<string, string>,
    readonly isRetryable: boolean,
  ) {
    super(message);
  }
}

export class RetryExhaustedError extends Error {
  override readonly name = "RetryExhaustedError";
  constructor(
    message: string,
    readonly errors: unknown[],
  ) {
    super(message);
  }
}

export class ArgumentCheckError extends Error {
  override readonly name = "ArgumentCheckError";
  constructor(
    readonly parameter: string,
    reason: string,
  ) {
    super(`Invalid argument for parameter ${parameter}: ${reason}`);
  }
}

export class InvalidPromptError extends Error {
  override readonly name = "InvalidPromptError";
  constructor(reason: string) {
    super(`Invalid prompt: ${reason}`);
  }
}

export class InvalidProviderOptionsError extends Error {
  override readonly name = "InvalidProviderOptionsError";
  constructor(provider: string) {
    super(`invalid ${provider} provider options`);
  }
}

export class JsonParseError extends Error {
  override readonly name = "JsonParseError";
  constructor(text: string, parserMessage: string) {
    super(`JSON parsing failed: Text: ${text}.\nError message: ${parserMessage}`);
  }
}

export class OversizedEventError extends Error {
  override readonly name = "OversizedEventError";
  constructor(limitChars: number) {
    super(`The server sent a streamed event larger than ${limitChars / (1024 * 1024)} MiB; the reply was ended there`);
  }
}

export class TypeValidationError extends Error {
  override readonly name = "TypeValidationError";
  constructor(value: unknown, reason: string) {
    super(`Type validation failed: Value: ${JSON.stringify(value)}.\nError message: ${reason}`);
  }
}

export class InvalidResponseError extends Error {
  override readonly name = "InvalidResponseError";
}

export class NoObjectGeneratedError extends Error {
  override readonly name = "NoObjectGeneratedError";
}

/** A stop through the call's abort signal, in whatever form fetch or a wait reported it. */
export function isAbortError(error: unknown): boolean {
  return (
    (error instanceof Error || (typeof DOMException !== "undefined" && error instanceof DOMException)) &&
    error.name === "AbortError"
  );
}

/** "<kind>: <message>" as retry messages quote the last failure. */
export function describeFailure(error: unknown): string {
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  return `Error: ${String(error)}`;
}
