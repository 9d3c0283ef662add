// The installation's key for the hosted generation service: obtained once while signed in, then
// used whether signed in or not, until log-out revokes it.
import type { GenerationEndpoint } from "@/data/generation-endpoint";
import { installationKey } from "./hub-secrets";
import { getInstallId } from "./install-id";
import { authorisedRequest, lenientJson, replyError } from "./service-request";
import { serviceSettings } from "./service-settings";

export async function connectHubKey(): Promise<{ apiKey: string }> {
  const stored = await installationKey.read();
  if (stored) return { apiKey: stored };
  const response = await authorisedRequest("/keys/connect", {
    method: "POST",
    body: { installId: await getInstallId() },
  });
  const reply = await lenientJson(response);
  const apiKey = typeof reply === "object" && reply !== null ? (reply as { apiKey?: unknown }).apiKey : undefined;
  if (!response.ok || typeof apiKey !== "string" || apiKey === "") {
    throw new Error(replyError(reply, "Failed to generate Hub key."));
  }
  await installationKey.write(apiKey);
  return { apiKey };
}

export function forgetHubKey(): Promise<void> {
  return installationKey.remove();
}

/** Asks the service to revoke this installation's key; the stored key goes only when it did. */
export async function revokeHubKey(): Promise<void> {
  const response = await authorisedRequest("/keys/revoke", {
    method: "POST",
    body: { installId: await getInstallId() },
  });
  const reply = await lenientJson(response);
  if (!response.ok) throw new Error(replyError(reply, "Failed to revoke Hub key."));
  await forgetHubKey();
}

export async function hubEndpoint(): Promise<GenerationEndpoint> {
  const { apiKey } = await connectHubKey();
  return { baseURL: (await serviceSettings()).generationServiceUrl, apiKey };
}
