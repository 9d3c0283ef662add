import { invoke } from "./bridge";

/** Fits an image within `maxDimension` pixels and answers it as WebP bytes; fails with the native text. */
export function processImage(data: Uint8Array, maxDimension: number): Promise<ArrayBuffer> {
  return invoke<ArrayBuffer>("process_image", { maxDimension }, { rawBody: data });
}

/**
 * The same for a file the user picked: its pieces go to the host as they are read, so the host
 * decodes a large photo while the rest of it is still being read.
 */
export async function processImageFile(file: Blob, maxDimension: number): Promise<ArrayBuffer> {
  const reader = file.stream().getReader();
  // The file is read from its start while the host opens the upload.
  const opening = invoke<number>("process_image_start", { maxDimension });
  opening.catch(() => undefined);
  // Each piece goes as soon as it is read, without waiting for the ones before it: the host puts
  // them in order by their index.
  const sent: Promise<unknown>[] = [];
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      const piece = invoke<null>("process_image_part", { id: await opening, index: sent.length }, { rawBody: value });
      piece.catch(() => undefined);
      sent.push(piece);
    }
    await Promise.all(sent);
  } catch (failure) {
    await reader.cancel().catch(() => undefined);
    await Promise.allSettled(sent);
    const id = await opening.catch(() => undefined);
    if (id !== undefined) await invoke("process_image_end", { id, pieces: sent.length }).catch(() => undefined);
    throw failure;
  }
  return invoke<ArrayBuffer>("process_image_end", { id: await opening, pieces: sent.length });
}
