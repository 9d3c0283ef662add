// Texts that the page root shows for failures no screen handled.
import type { $ZodIssue } from "zod/v4/core";
import { createMessageBuilder } from "zod-validation-error";

const problemLines = createMessageBuilder({
  prefix: null,
  includePath: false,
  issueSeparator: "\n",
  unionSeparator: " or ",
  maxIssuesInMessage: 99,
  forceTitleCase: true,
});

/** The list of problems of a validation failure, or undefined for any other failure. */
export function validationProblems(failure: unknown): readonly $ZodIssue[] | undefined {
  if (!(failure instanceof Error)) return undefined;
  const issues: unknown = (failure as { issues?: unknown }).issues;
  return Array.isArray(issues) ? (issues as $ZodIssue[]) : undefined;
}

/** The failure's own message when it carries a non-empty one, else the failure when it is a non-empty text. */
export function failureMessage(failure: unknown): string | undefined {
  if (typeof failure === "object" && failure !== null) {
    const message: unknown = (failure as { message?: unknown }).message;
    if (typeof message === "string" && message !== "") return message;
  }
  if (typeof failure === "string" && failure !== "") return failure;
  return undefined;
}

/**
 * What the root's notification says: a validation failure as its problems, one per line,
 * capitalised and without field paths; any other failure by its text; nothing without text.
 */
export function rootErrorText(failure: unknown): string | undefined {
  const problems = validationProblems(failure);
  const [first, ...rest] = problems ?? [];
  if (first) return problemLines([first, ...rest]);
  return failureMessage(failure);
}

/**
 * A failure worded by a screen: the prefix and the failure's message, or "Unknown error" when it
 * carries none (a plain text from a native service counts as none).
 */
export function prefixedFailureText(prefix: string, failure: unknown): string {
  const message =
    typeof failure === "object" && failure !== null ? (failure as { message?: unknown }).message : undefined;
  return prefix + (typeof message === "string" && message !== "" ? message : "Unknown error");
}
