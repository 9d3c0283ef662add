import { describe, expect, it } from "vitest";
import { bytesToDataUrl } from "./data-url";

describe("bytesToDataUrl", () => {
  it.each([0, 1, 2, 3, 4, 5, 255, 256, 257])("writes standard padded base64 of %i bytes", (length) => {
    const bytes = Uint8Array.from({ length }, (_, at) => (at * 151 + 7) & 255);
    expect(bytesToDataUrl(bytes, "image/png")).toBe(`data:image/png;base64,${Buffer.from(bytes).toString("base64")}`);
  });

  it("encodes every byte value", () => {
    const bytes = Uint8Array.from({ length: 256 * 3 }, (_, at) => at % 256);
    expect(bytesToDataUrl(bytes, "image/webp")).toBe(`data:image/webp;base64,${Buffer.from(bytes).toString("base64")}`);
  });
});
