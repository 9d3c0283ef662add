// One POST to the server, up to the answer's headers; error answers become ApiCallError.
import { ApiCallError } from "./errors";
import type { ChatModel, RequestBody } from "./types";

function headersOf(response: Response): Record<string, string> {
  const headers: Record<string, string> = {};
  response.headers.forEach((value, key) => {
    headers[key] = value;
  });
  return headers;
}

function errorMessage(body: string, statusText: string): string {
  if (body === "") return statusText;
  try {
    const value: unknown = JSON.parse(body);
    if (typeof value === "object" && value !== null && "error" in value) {
      const { error } = value as { error: unknown };
      if (typeof error === "object" && error !== null && typeof (error as { message?: unknown }).message === "string") {
        return (error as { message: string }).message;
      }
    }
  } catch {
    // Not JSON: the status text says it better than the page would.
  }
  return statusText;
}

function isRetryableStatus(status: number): boolean {
  return status === 408 || status === 409 || status === 429 || status >= 500;
}

export async function postChatCompletion(
  model: ChatModel,
  body: RequestBody,
  signal: AbortSignal | undefined,
): Promise<Response> {
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  if (typeof model.apiKey === "string" && model.apiKey !== "") headers.Authorization = `Bearer ${model.apiKey}`;
  const response = await fetch(`${model.baseURL}/chat/completions`, {
    method: "POST",
    headers,
    body: JSON.stringify(body),
    signal: signal ?? null,
  });
  if (response.ok) return response;
  const text = await response.text();
  throw new ApiCallError(
    errorMessage(text, response.statusText),
    response.status,
    headersOf(response),
    isRetryableStatus(response.status),
  );
}
