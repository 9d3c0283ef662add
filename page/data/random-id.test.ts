import { describe, expect, it } from "vitest";
import { idFromBytes, randomId } from "./random-id";

describe("record ids", () => {
  it.each([
    [[0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08], "05McJmDgrvc"],
    [[0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff], "LygHa16AHYF"],
    [[0, 0, 0, 0, 0, 0, 0, 0], "00000000000"],
    [[0, 0, 0, 0, 0, 0, 0, 61], "0000000000z"],
    [[0, 0, 0, 0, 0, 0, 0, 62], "00000000010"],
  ])("writes the bytes %j as %s", (bytes, id) => {
    expect(idFromBytes(new Uint8Array(bytes))).toBe(id);
  });

  it("makes distinct 11-character base-62 ids", () => {
    const ids = new Set(Array.from({ length: 1000 }, () => randomId()));
    expect(ids.size).toBe(1000);
    for (const id of ids) expect(id).toMatch(/^[0-9A-Za-z]{11}$/);
  });
});
