// ZIP archives for tests whose headers say whatever the test wants, true or not.
import { strToU8 } from "fflate";

export interface RawEntry {
  name: string | Uint8Array;
  method: number;
  data: Uint8Array;
  /** What the directory claims the entry inflates to. */
  declaredSize: number;
  flags?: number;
  /** Sizes and offset go into a ZIP64 extra field; the directory says 0xFFFFFFFF. */
  zip64?: boolean;
}

function concat(parts: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

function zip64Extra(entry: RawEntry, offset: number): Uint8Array {
  const extra = new DataView(new ArrayBuffer(28));
  extra.setUint16(0, 1, true);
  extra.setUint16(2, 24, true);
  extra.setBigUint64(4, BigInt(entry.declaredSize), true);
  extra.setBigUint64(12, BigInt(entry.data.length), true);
  extra.setBigUint64(20, BigInt(offset), true);
  return new Uint8Array(extra.buffer);
}

/** An archive of the entries; with `zip64End` the entry count and directory offset sit in ZIP64 records. */
export function rawZip(entries: RawEntry[], options: { zip64End?: boolean } = {}): Uint8Array {
  const parts: Uint8Array[] = [];
  const directory: Uint8Array[] = [];
  let offset = 0;
  for (const entry of entries) {
    const name = typeof entry.name === "string" ? strToU8(entry.name) : entry.name;
    const local = new DataView(new ArrayBuffer(30));
    local.setUint32(0, 0x04034b50, true);
    local.setUint16(4, 20, true);
    local.setUint16(6, entry.flags ?? 0, true);
    local.setUint16(8, entry.method, true);
    local.setUint32(18, entry.data.length, true);
    local.setUint32(22, entry.declaredSize, true);
    local.setUint16(26, name.length, true);
    const extra = entry.zip64 ? zip64Extra(entry, offset) : new Uint8Array(0);
    const unset = entry.zip64 ? 0xffffffff : undefined;
    const central = new DataView(new ArrayBuffer(46));
    central.setUint32(0, 0x02014b50, true);
    central.setUint16(4, 20, true);
    central.setUint16(6, 20, true);
    central.setUint16(8, entry.flags ?? 0, true);
    central.setUint16(10, entry.method, true);
    central.setUint32(20, unset ?? entry.data.length, true);
    central.setUint32(24, unset ?? entry.declaredSize, true);
    central.setUint16(28, name.length, true);
    central.setUint16(30, extra.length, true);
    central.setUint32(42, unset ?? offset, true);
    parts.push(new Uint8Array(local.buffer), name, entry.data);
    directory.push(new Uint8Array(central.buffer), name, extra);
    offset += 30 + name.length + entry.data.length;
  }
  const directorySize = directory.reduce((sum, part) => sum + part.length, 0);
  const records: Uint8Array[] = [];
  if (options.zip64End) {
    const end64 = new DataView(new ArrayBuffer(56));
    end64.setUint32(0, 0x06064b50, true);
    end64.setBigUint64(4, 44n, true);
    end64.setBigUint64(24, BigInt(entries.length), true);
    end64.setBigUint64(32, BigInt(entries.length), true);
    end64.setBigUint64(40, BigInt(directorySize), true);
    end64.setBigUint64(48, BigInt(offset), true);
    const locator = new DataView(new ArrayBuffer(20));
    locator.setUint32(0, 0x07064b50, true);
    locator.setBigUint64(8, BigInt(offset + directorySize), true);
    locator.setUint32(16, 1, true);
    records.push(new Uint8Array(end64.buffer), new Uint8Array(locator.buffer));
  }
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, options.zip64End ? 0xffff : entries.length, true);
  end.setUint16(10, options.zip64End ? 0xffff : entries.length, true);
  end.setUint32(12, directorySize, true);
  end.setUint32(16, options.zip64End ? 0xffffffff : offset, true);
  return concat([...parts, ...directory, ...records, new Uint8Array(end.buffer)]);
}
