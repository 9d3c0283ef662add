// Builds an export file's text off the page's main thread: each message of steps is answered
// with their UTF-8, handed over without a copy.
import { FileBytes, type TextStep } from "./file-text-bytes";

const scope = globalThis as unknown as {
  onmessage: ((event: MessageEvent<TextStep[]>) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
};

const bytes = new FileBytes();

scope.onmessage = ({ data }) => {
  const piece = bytes.encodeNow(data);
  scope.postMessage(piece, [piece.buffer]);
};
