// Reads a ZIP archive through its central directory. Sizes are checked as declared before any
// entry is inflated, and inflating stops as soon as an entry outgrows its declared size, so a
// small file can exhaust neither memory nor time.
import { Inflate } from "fflate";

export interface ZipLimits {
  entryBytes: number;
  totalBytes: number;
  entries: number;
}

interface DirectoryEntry {
  name: string;
  method: number;
  compressedSize: number;
  size: number;
  localHeader: number;
}

const END_OF_DIRECTORY = 0x06054b50;
const ZIP64_LOCATOR = 0x07064b50;
const ZIP64_END = 0x06064b50;
const CENTRAL_HEADER = 0x02014b50;
const UNSET32 = 0xffffffff;
// Small pushes keep what one push can inflate (at most 1032 times its size) small.
const INFLATE_CHUNK = 1024;
const latin1 = new TextDecoder("latin1");
// A name is no text stream: a byte-order mark at its start is part of the name.
const utf8 = new TextDecoder("utf-8", { ignoreBOM: true });

function invalid(): Error {
  return new Error("invalid zip data");
}

class Reader {
  private readonly view: DataView;
  constructor(readonly bytes: Uint8Array) {
    this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  }
  private check(at: number, length: number): void {
    if (at < 0 || at + length > this.bytes.length) throw invalid();
  }
  u16(at: number): number {
    this.check(at, 2);
    return this.view.getUint16(at, true);
  }
  u32(at: number): number {
    this.check(at, 4);
    return this.view.getUint32(at, true);
  }
  u64(at: number): number {
    this.check(at, 8);
    const value = this.view.getBigUint64(at, true);
    if (value > BigInt(Number.MAX_SAFE_INTEGER)) throw invalid();
    return Number(value);
  }
  slice(at: number, length: number): Uint8Array {
    this.check(at, length);
    return this.bytes.subarray(at, at + length);
  }
}

function findEndOfDirectory(reader: Reader): number {
  const length = reader.bytes.length;
  for (let at = length - 22; ; at--) {
    if (at < 0 || length - at > 65558) throw invalid();
    if (reader.u32(at) === END_OF_DIRECTORY) return at;
  }
}

function readDirectory(reader: Reader, maxEntries: number): DirectoryEntry[] {
  const end = findEndOfDirectory(reader);
  let count = reader.u16(end + 8);
  let offset = reader.u32(end + 16);
  if (end >= 20 && reader.u32(end - 20) === ZIP64_LOCATOR) {
    const zip64End = reader.u64(end - 12);
    if (zip64End + 4 <= reader.bytes.length && reader.u32(zip64End) === ZIP64_END) {
      count = reader.u64(zip64End + 32);
      offset = reader.u64(zip64End + 48);
    }
  }
  if (count > maxEntries) throw new Error(`Package has more than ${maxEntries} entries`);
  const entries: DirectoryEntry[] = [];
  for (let i = 0; i < count; i++) {
    if (reader.u32(offset) !== CENTRAL_HEADER) throw invalid();
    const flags = reader.u16(offset + 8);
    const nameLength = reader.u16(offset + 28);
    const extraLength = reader.u16(offset + 30);
    const commentLength = reader.u16(offset + 32);
    const nameBytes = reader.slice(offset + 46, nameLength);
    const entry: DirectoryEntry = {
      name: (flags & 0x800 ? utf8 : latin1).decode(nameBytes),
      method: reader.u16(offset + 10),
      compressedSize: reader.u32(offset + 20),
      size: reader.u32(offset + 24),
      localHeader: reader.u32(offset + 42),
    };
    if (entry.size === UNSET32 || entry.compressedSize === UNSET32 || entry.localHeader === UNSET32)
      readZip64Sizes(reader, offset + 46 + nameLength, extraLength, entry);
    entries.push(entry);
    offset += 46 + nameLength + extraLength + commentLength;
  }
  return entries;
}

// The ZIP64 extra field holds, in this order, only the fields whose 32-bit value is all ones.
function readZip64Sizes(reader: Reader, extra: number, extraLength: number, entry: DirectoryEntry): void {
  for (let at = extra; at + 4 <= extra + extraLength; at += 4 + reader.u16(at + 2)) {
    if (reader.u16(at) !== 1) continue;
    let field = at + 4;
    const next = (): number => {
      const value = reader.u64(field);
      field += 8;
      return value;
    };
    if (entry.size === UNSET32) entry.size = next();
    if (entry.compressedSize === UNSET32) entry.compressedSize = next();
    if (entry.localHeader === UNSET32) entry.localHeader = next();
    return;
  }
  throw invalid();
}

function refuseOversized(entries: DirectoryEntry[], limits: ZipLimits): void {
  let total = 0;
  for (const entry of entries) {
    const size = Math.max(entry.size, entry.compressedSize);
    if (size > limits.entryBytes)
      throw new Error(`Package entry ${entry.name} is larger than ${limits.entryBytes / 1048576} MiB`);
    total += size;
    if (total > limits.totalBytes)
      throw new Error(`Package contents are larger than ${limits.totalBytes / 1048576} MiB`);
  }
}

function inflateBounded(data: Uint8Array, entry: DirectoryEntry): Uint8Array {
  const out = new Uint8Array(entry.size);
  let length = 0;
  let finished = false;
  const inflate = new Inflate((chunk, final) => {
    if (length + chunk.length > out.length) throw new Error(`Package entry ${entry.name} is damaged`);
    out.set(chunk, length);
    length += chunk.length;
    finished ||= final;
  });
  for (let at = 0; at < data.length && !finished; at += INFLATE_CHUNK) {
    const end = Math.min(at + INFLATE_CHUNK, data.length);
    inflate.push(data.subarray(at, end), end === data.length);
  }
  return out.subarray(0, length);
}

function entryData(reader: Reader, entry: DirectoryEntry): Uint8Array {
  const start = entry.localHeader + 30 + reader.u16(entry.localHeader + 26) + reader.u16(entry.localHeader + 28);
  const data = reader.slice(start, entry.compressedSize);
  if (entry.method === 0) return data.slice();
  if (entry.method === 8) return inflateBounded(data, entry);
  throw new Error(`unknown compression type ${entry.method}`);
}

/** Every entry by name, in central-directory order; a later entry of the same name wins. CRCs are not checked. */
export function readZip(bytes: Uint8Array, limits: ZipLimits): Map<string, Uint8Array> {
  const reader = new Reader(bytes);
  const entries = readDirectory(reader, limits.entries);
  refuseOversized(entries, limits);
  const files = new Map<string, Uint8Array>();
  for (const entry of entries) files.set(entry.name, entryData(reader, entry));
  return files;
}
