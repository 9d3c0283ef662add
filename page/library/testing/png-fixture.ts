// PNG files made for tests: a small real image, with chunks placed and damaged as a test needs.
import { crc32, deflateSync } from "node:zlib";

export interface Chunk {
  type: string;
  data: Uint8Array | string;
  /** A CRC other than the right one. */
  crc?: number;
}

const SIGNATURE = Uint8Array.of(137, 80, 78, 71, 13, 10, 26, 10);

function chunkBytes(chunk: Chunk): Buffer {
  const data = typeof chunk.data === "string" ? Buffer.from(chunk.data, "utf8") : Buffer.from(chunk.data);
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(chunk.type, 4, "latin1");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(chunk.crc ?? crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

/** The chunks of a width x height RGB image in one colour. */
export function imageChunks(width: number, height: number, rgb: [number, number, number] = [200, 64, 128]): Chunk[] {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  const row = Buffer.alloc(1 + width * 3);
  for (let x = 0; x < width; x++) row.set(rgb, 1 + x * 3);
  const pixels = deflateSync(Buffer.concat(Array.from({ length: height }, () => row)));
  return [
    { type: "IHDR", data: header },
    { type: "IDAT", data: pixels },
    { type: "IEND", data: "" },
  ];
}

export function pngFile(chunks: Chunk[]): Uint8Array {
  return new Uint8Array(Buffer.concat([SIGNATURE, ...chunks.map(chunkBytes)]));
}

export function textChunk(keyword: string, value: string): Chunk {
  return { type: "tEXt", data: `${keyword}\0${value}` };
}

/** A card as common card editors write it: the JSON in base64 in a "chara" tEXt chunk before the image data. */
export function cardPng(card: unknown, width = 64, height = 48): Uint8Array {
  const [header, ...rest] = imageChunks(width, height);
  const encoded = Buffer.from(JSON.stringify(card), "utf8").toString("base64");
  return pngFile([header!, textChunk("chara", encoded), ...rest]);
}
