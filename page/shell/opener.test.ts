import { describe, expect, it } from "vitest";
import { openedUrls } from "../testing/desktop";
import { useHarness } from "../testing/harness";
import { openUrl } from "./opener";

describe("URL opener against the harness", () => {
  const harness = useHarness();

  it.each(["https://example.com/a?b=c", "http://127.0.0.1:9/", "mailto:someone@example.com", "tel:+15551234"])(
    "opens %s",
    async (url) => {
      await openUrl(url);
      expect((await openedUrls(harness)).at(-1)).toBe(url);
    },
  );

  it.each(["file:///etc/passwd", "javascript:alert(1)", "lumivox://import/character/abcdefgh"])(
    "refuses %s with the exact text",
    async (url) => {
      const before = (await openedUrls(harness)).length;
      const failure: unknown = await openUrl(url).then(
        () => "resolved",
        (reason: unknown) => reason,
      );
      expect(failure).toBe(`Not allowed to open url ${url}`);
      expect(await openedUrls(harness)).toHaveLength(before);
    },
  );
});
