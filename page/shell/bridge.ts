// The page's one way to native code: a POST to the page's own origin. The same calls reach the
// program's web view and the loopback test harness.
import { gzipPartsType, partsType, readGzipParts, readParts } from "./answer-parts";

export type InvokeArgs = Record<string, unknown>;

export interface InvokeOptions {
  /** Bytes sent as the body (file writes, images); `args` then travel in a header. */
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

/** Texts at least this long travel as raw parts of the body instead of escaped inside JSON. */
export const partThreshold = 64 * 1024;

interface LongText {
  key: string;
  /** Its index when the text is an item of a list argument. */
  index?: number;
  text: string;
}

const loneSurrogate = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

function wellFormed(_key: string, value: unknown): unknown {
  return typeof value === "string" ? value.replace(loneSurrogate, "\ufffd") : value;
}

// JSON escapes a lone surrogate, which no UTF-8 text holds and the host refuses: it becomes U+FFFD,
// as in a part that fetch encodes. Only a text with such an escape pays for the second pass.
function argsJson(args: unknown): string {
  const text = JSON.stringify(args);
  return /\\ud[89a-f]/.test(text) ? JSON.stringify(args, wellFormed) : text;
}

// Long texts directly among the arguments or in a list among them.
function longTexts(args: InvokeArgs): LongText[] {
  const found: LongText[] = [];
  for (const [key, value] of Object.entries(args)) {
    if (typeof value === "string" && value.length >= partThreshold) found.push({ key, text: value });
    else if (Array.isArray(value))
      value.forEach((item: unknown, index) => {
        if (typeof item === "string" && item.length >= partThreshold) found.push({ key, index, text: item });
      });
  }
  return found;
}

// The arguments with null in each long text's place, the places and the texts' lengths in UTF-16
// code units, then the texts themselves: no text is escaped into JSON, and the whole body is one
// string that fetch encodes to UTF-8 natively, once.
function partsBody(args: InvokeArgs, texts: LongText[]): string {
  const placeholders: Record<string, unknown> = { ...args };
  for (const { key, index } of texts) {
    if (index === undefined) placeholders[key] = null;
    else {
      if (placeholders[key] === args[key]) placeholders[key] = [...(args[key] as unknown[])];
      (placeholders[key] as unknown[])[index] = null;
    }
  }
  const places = texts.map(({ key, index, text }) => [index === undefined ? [key] : [key, index], text.length]);
  return [`${argsJson(placeholders)}\n${JSON.stringify(places)}\n`, ...texts.map(({ text }) => text)].join("");
}

/**
 * Calls a native command. Resolves with the decoded JSON answer (long texts put in place from
 * their parts), or an ArrayBuffer for a raw byte answer. A failure rejects with the plain value the command answered (almost always a
 * string), never with an Error: screens rely on that.
 */
export async function invoke<T>(command: string, args: InvokeArgs = {}, options: InvokeOptions = {}): Promise<T> {
  const headers: Record<string, string> = {
    ...config.headers,
    "Lumivox-Command": encodeURIComponent(command),
    Accept: `${gzipPartsType}, ${partsType}, application/json`,
  };
  let body: BodyInit;
  if (options.rawBody) {
    headers["Content-Type"] = "application/octet-stream";
    headers["Lumivox-Args"] = encodeURIComponent(argsJson(args));
    body = options.rawBody as Uint8Array<ArrayBuffer>;
  } else {
    const texts = longTexts(args);
    if (texts.length > 0) {
      headers["Content-Type"] = partsType;
      body = partsBody(args, texts);
    } else {
      headers["Content-Type"] = "application/json";
      body = argsJson(args);
    }
  }
  const response = await fetch(bridgeUrl("/__bridge"), { method: "POST", headers, body });
  const type = response.headers.get("content-type") ?? "";
  if (response.ok && type.startsWith("application/octet-stream")) return (await response.arrayBuffer()) as T;
  if (response.ok && type.startsWith(gzipPartsType)) return (await readGzipParts(response)) as T;
  if (response.ok && type.startsWith(partsType)) return readParts(await response.arrayBuffer()) as T;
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
