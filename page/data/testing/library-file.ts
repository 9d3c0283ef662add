// The whole-library file as one text, for tests that compare or edit it whole.
import { exportAllData, importAllData } from "../library-transfer";

export async function exportText(): Promise<string> {
  let text = "";
  await exportAllData(async (piece) => {
    text += piece;
  });
  return text;
}

export const importText = (text: string) => importAllData(new Blob([text]));
