// The page's one way to native code: a POST to the page's own origin. The same calls reach the
// program's web view and the loopback test harness.

export type InvokeArgs = Record<string, unknown>;

export interface InvokeOptions {
  /** Bytes sent as the body (file writes); `args` then travel in a header. */
  rawBody?: Uint8Array;
}

interface BridgeConfig {
  baseUrl: string;
  headers: Record<string, string>;
}

const config: BridgeConfig = { baseUrl: "", headers: {} };

/** Points the bindings at another origin (tests in Node talk to the harness this way). */
export function configureBridge(baseUrl: string, headers: Record<string, string> = {}): void {
  config.baseUrl = baseUrl.replace(/\/$/, "");
  config.headers = headers;
}

export function bridgeUrl(path: string): string {
  return config.baseUrl + path;
}

export function bridgeHeaders(): Record<string, string> {
  return { ...config.headers };
}

// Byte buffers inside the arguments travel as arrays of numbers.
function encodeBytes(_key: string, value: unknown): unknown {
  if (value instanceof Uint8Array) return Array.from(value);
  if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
  return value;
}

/**
 * Calls a native command. Resolves with the decoded JSON answer, or an ArrayBuffer for a raw
 * byte answer. A failure rejects with the plain value the command answered (almost always a
 * string), never with an Error: screens rely on that.
 */
export async function invoke<T>(command: string, args: InvokeArgs = {}, options: InvokeOptions = {}): Promise<T> {
  const headers: Record<string, string> = { ...config.headers, "Lumivox-Command": encodeURIComponent(command) };
  let body: BodyInit;
  if (options.rawBody) {
    headers["Content-Type"] = "application/octet-stream";
    headers["Lumivox-Args"] = encodeURIComponent(JSON.stringify(args));
    body = options.rawBody as Uint8Array<ArrayBuffer>;
  } else {
    headers["Content-Type"] = "application/json";
    body = JSON.stringify(args, encodeBytes);
  }
  const response = await fetch(bridgeUrl("/__bridge"), { method: "POST", headers, body });
  const type = response.headers.get("content-type") ?? "";
  if (response.ok && type.startsWith("application/octet-stream")) return (await response.arrayBuffer()) as T;
  const text = await response.text();
  let value: unknown = text;
  try {
    value = JSON.parse(text);
  } catch {
    // Not JSON: keep the text as it came.
  }
  if (!response.ok) throw value;
  return value as T;
}
