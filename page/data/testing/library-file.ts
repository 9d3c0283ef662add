// The whole-library file as one text, for tests that compare or edit it whole.
import { exportAllData, importAllData } from "../library-transfer";

export async function exportText(): Promise<string> {
  const decoder = new TextDecoder();
  let text = "";
  await exportAllData(async (piece) => {
    text += decoder.decode(piece, { stream: true });
  });
  return text + decoder.decode();
}

export const importText = (text: string) => importAllData(new Blob([text]));
