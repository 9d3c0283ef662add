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
  // One piece in flight while the next is read; each is sent after the one before it.
  let sent: Promise<unknown> = opening;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      await sent;
      sent = invoke<null>("process_image_part", { id: await opening }, { rawBody: value });
    }
    await sent;
  } catch (failure) {
    await reader.cancel().catch(() => undefined);
    const id = await opening.catch(() => undefined);
    if (id !== undefined) await invoke("process_image_end", { id }).catch(() => undefined);
    throw failure;
  }
  return invoke<ArrayBuffer>("process_image_end", { id: await opening });
}
