// The preset editor's connection test as the user reads it: the server's own words for an error
// answer the client did not retry, one general text for everything else.
import { testConnection, type TestedPreset } from "@/engine/connection-test";
import { ApiCallError } from "@/engine/openai/errors";

export type ConnectionCheck = { success: true; text: string } | { success: false; text: string };

export async function checkConnection(preset: TestedPreset): Promise<ConnectionCheck> {
  try {
    await testConnection(preset);
    return { success: true, text: "Connection to server successful" };
  } catch (failure) {
    if (failure instanceof ApiCallError) {
      console.error(failure.message);
      return { success: false, text: `Error connecting to server: ${failure.message}` };
    }
    return { success: false, text: "Unknown error connecting to server" };
  }
}
