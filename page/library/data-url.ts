// Data URLs of whole files, as avatars are stored in character records.

const ALPHABET = new TextEncoder().encode("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
const PAD = 61; // "="

/** Standard base64 with padding, written as ASCII bytes: building a binary string for btoa takes seconds on a large card. */
function base64Bytes(bytes: Uint8Array): Uint8Array {
  const out = new Uint8Array(Math.ceil(bytes.length / 3) * 4);
  let at = 0;
  let to = 0;
  for (; at + 2 < bytes.length; at += 3, to += 4) {
    const triple = (bytes[at]! << 16) | (bytes[at + 1]! << 8) | bytes[at + 2]!;
    out[to] = ALPHABET[triple >> 18]!;
    out[to + 1] = ALPHABET[(triple >> 12) & 63]!;
    out[to + 2] = ALPHABET[(triple >> 6) & 63]!;
    out[to + 3] = ALPHABET[triple & 63]!;
  }
  const left = bytes.length - at;
  if (left > 0) {
    const pair = (bytes[at]! << 16) | (left === 2 ? bytes[at + 1]! << 8 : 0);
    out[to] = ALPHABET[pair >> 18]!;
    out[to + 1] = ALPHABET[(pair >> 12) & 63]!;
    out[to + 2] = left === 2 ? ALPHABET[(pair >> 6) & 63]! : PAD;
    out[to + 3] = PAD;
  }
  return out;
}

/** "data:<type>;base64," and the standard base64 of the bytes, with padding. */
export function bytesToDataUrl(bytes: Uint8Array, mediaType: string): string {
  return `data:${mediaType};base64,${new TextDecoder().decode(base64Bytes(bytes))}`;
}

const EMBEDDED_IMAGE = /^data:image\/[A-Za-z0-9.+-]+;base64,([A-Za-z0-9+/]+)(={0,2})$/;

/** Whether the text is an image data URL in base64 that decodes: no address, nothing to fetch. */
export function isEmbeddedImage(text: string): boolean {
  const match = EMBEDDED_IMAGE.exec(text);
  if (!match) return false;
  const [, encoded = "", padding = ""] = match;
  const length = encoded.length + padding.length;
  return padding === "" ? length % 4 !== 1 : length % 4 === 0;
}
