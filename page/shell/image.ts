import { invoke } from "./bridge";

/** Fits an image within `maxDimension` pixels and answers it as WebP bytes; fails with the native text. */
export function processImage(data: Uint8Array, maxDimension: number): Promise<ArrayBuffer> {
  return invoke<ArrayBuffer>("process_image", { maxDimension }, { rawBody: data });
}
