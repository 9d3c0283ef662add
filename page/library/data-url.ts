// Data URLs of whole files, as avatars are stored in character records.

/** "data:<type>;base64," and the standard base64 of the bytes, with padding. */
export function bytesToDataUrl(bytes: Uint8Array, mediaType: string): string {
  // btoa takes a binary string; build it in slices so large files stay within argument limits.
  const slices: string[] = [];
  for (let at = 0; at < bytes.length; at += 0x8000)
    slices.push(String.fromCharCode(...bytes.subarray(at, at + 0x8000)));
  return `data:${mediaType};base64,${btoa(slices.join(""))}`;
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
