// Shared by the property tests: a fixed seed and a modest number of runs, so the suite stays fast
// and a failure repeats; LUMIVOX_PROPERTY_SCALE multiplies every property's runs for a long run.
import fc from "fast-check";

const scale = Math.max(1, Number(process.env.LUMIVOX_PROPERTY_SCALE ?? 1) || 1);

export const propertySeed = 20_261_217;

export function runs(numRuns: number): { seed: number; numRuns: number } {
  return { seed: propertySeed, numRuns: numRuns * scale };
}

/** A test's time limit, grown with the runs. */
export function propertyTimeout(ms: number): number {
  return ms * scale;
}

// The characters that formats and parsers trip on, mixed into otherwise arbitrary text.
const awkward = [
  "\0",
  "\ud800",
  "\udfff",
  "\ud83d\ude00",
  "\u200f",
  "\u202e",
  "\u2028",
  "\ufeff",
  "\ufffd",
  "\r\n",
  '"',
  "\\",
  "<",
  "&",
];

/** Any text: NUL, lone surrogates, right-to-left marks and any code point. */
export function anyText(maxLength = 24): fc.Arbitrary<string> {
  const unit = fc.oneof(fc.constantFrom(...awkward), fc.string({ unit: "binary", minLength: 1, maxLength: 1 }));
  return fc.string({ unit, maxLength });
}

const loneSurrogate = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

/** Text with well-formed UTF-16 only, for formats that hold no lone surrogate. */
export function wellFormedText(maxLength = 24): fc.Arbitrary<string> {
  return anyText(maxLength).map((text) => text.replace(loneSurrogate, "\ufffd"));
}

/** Mostly short texts, and in a few runs one of a megabyte. */
export function textOrHuge(text: fc.Arbitrary<string>): fc.Arbitrary<string> {
  const huge = fc.constantFrom("x", "\u05d0", "\0").map((unit) => unit.repeat(1 << 20));
  return fc.oneof({ arbitrary: text, weight: 60 }, { arbitrary: huge, weight: 1 });
}

/** Runs `work` and gives back what it threw, or undefined. */
export async function thrownBy(work: () => unknown): Promise<unknown> {
  try {
    await work();
    return undefined;
  } catch (failure) {
    return failure;
  }
}

/**
 * An error raised on purpose, with words: a plain Error or one of the given kinds (a parser's or
 * validator's own), never a TypeError, RangeError or the like from a fault.
 */
export function isClearError(failure: unknown, kinds: readonly (abstract new (...args: never[]) => Error)[]): boolean {
  return (
    failure instanceof Error &&
    failure.message.length > 0 &&
    (Object.getPrototypeOf(failure) === Error.prototype || kinds.some((kind) => failure instanceof kind))
  );
}
