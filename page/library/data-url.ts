// Data URLs of whole files, as avatars are stored in character records.

/** "data:<type>;base64," and the standard base64 of the bytes, with padding. */
export function bytesToDataUrl(bytes: Uint8Array, mediaType: string): string {
  // btoa takes a binary string; build it in slices so large files stay within argument limits.
  const slices: string[] = [];
  for (let at = 0; at < bytes.length; at += 0x8000)
    slices.push(String.fromCharCode(...bytes.subarray(at, at + 0x8000)));
  return `data:${mediaType};base64,${btoa(slices.join(""))}`;
}
