// Record ids: 64 random bits written in base 62, most significant digit first, padded to 11.

const alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const idLength = 11;

/** Writes 8 bytes (first byte most significant) as an 11-character base-62 id. */
export function idFromBytes(bytes: Uint8Array): string {
  let number = 0n;
  for (const byte of bytes) number = (number << 8n) | BigInt(byte);
  let digits = "";
  while (number > 0n) {
    digits = alphabet[Number(number % 62n)] + digits;
    number /= 62n;
  }
  return digits.padStart(idLength, "0");
}

/** A new record id from the cryptographic random source. */
export function randomId(): string {
  return idFromBytes(crypto.getRandomValues(new Uint8Array(8)));
}
