import type { ReasoningLevel, RequestBodyTransform } from "./types";

const sentLevels: ReadonlySet<string> = new Set(["minimal", "low", "medium", "high", "xhigh"]);

/** The `reasoning_effort` a level asks for by itself; "provider-default" and "none" send nothing. */
export function reasoningEffortOf(level: ReasoningLevel | undefined): string | undefined {
  return level !== undefined && sentLevels.has(level) ? level : undefined;
}

/** Servers treat a missing effort as their default, so "none" must be said explicitly. */
export function reasoningTransform(level: ReasoningLevel | undefined): RequestBodyTransform {
  return (body) => {
    if (level === "none" && (body.reasoning_effort === undefined || body.reasoning_effort === null)) {
      return { ...body, reasoning_effort: "none" };
    }
    return body;
  };
}
