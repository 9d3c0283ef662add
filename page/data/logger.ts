// The page logger: entries go to the native log without waiting, and a failing send is ignored.
import { invoke } from "@/shell/bridge";

const levels = { debug: 2, info: 3, warn: 4, error: 5 } as const;
type LevelName = keyof typeof levels;

// String values under such keys are credentials and never reach the log file. Counts such as
// `totalTokens` are numbers and stay.
const secretKey = /(api[-_]?key|generation[-_]?key|token|secret|password|authorization)/i;
const redacted = "[redacted]";

function withoutSecrets(key: string, value: unknown): unknown {
  if (value instanceof Error) return value.message;
  if (typeof value === "string" && secretKey.test(key)) return redacted;
  return value;
}

function plainText(value: unknown): string {
  try {
    return String(value);
  } catch {
    // An object without a prototype has no text of its own.
    return Object.prototype.toString.call(value);
  }
}

/** The log message of one call: its values as compact JSON, errors reduced to their message. */
export function logMessage(values: readonly unknown[]): string {
  try {
    const text = JSON.stringify(values, withoutSecrets);
    if (text !== undefined) return text;
  } catch {
    // A value refers to itself, or JSON cannot hold it: fall back to plain text below.
  }
  return values.map(plainText).join(" ");
}

// The first stack frame outside this file, for the log service's location field.
function callingPlace(): string {
  const frames = new Error().stack?.split("\n").slice(1) ?? [];
  const caller = frames.find((frame) => !frame.includes("logger.ts"));
  return caller?.trim().replace(/^at /, "") ?? "";
}

function write(level: LevelName, values: unknown[]): void {
  invoke("plugin:log|log", { level: levels[level], message: logMessage(values), location: callingPlace() }).catch(
    () => undefined,
  );
}

/** A native info line with a plain-text message, answered once it is written. */
export async function logInfoLine(message: string): Promise<void> {
  await invoke("plugin:log|log", { level: levels.info, message, location: callingPlace() });
}

export interface Logger {
  debug(...values: unknown[]): void;
  info(...values: unknown[]): void;
  warn(...values: unknown[]): void;
  error(...values: unknown[]): void;
}

export const logger: Logger = {
  debug: (...values) => write("debug", values),
  info: (...values) => write("info", values),
  warn: (...values) => write("warn", values),
  error: (...values) => write("error", values),
};
