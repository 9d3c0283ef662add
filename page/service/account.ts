// The signed-in account and its hosted-generation usage.
import { z } from "zod";
import { authorisedRequest, lenientJson, replyError } from "./service-request";

export const hubAccountSchema = z.object({
  username: z.string(),
  email: z.string(),
  emailVerified: z.boolean(),
  createdAt: z.string(),
  inferencePlan: z.object({ tier: z.enum(["free", "basic", "premium"]) }),
});
export type HubAccount = z.infer<typeof hubAccountSchema>;

export const hubUsageSchema = z.object({ usagePercent: z.number() });
export type HubUsage = z.infer<typeof hubUsageSchema>;

async function readAccountPart<T>(path: string, schema: z.ZodType<T>, failure: string): Promise<T> {
  const response = await authorisedRequest(path, { method: "GET" });
  if (!response.ok) throw new Error(replyError(await lenientJson(response), failure));
  return schema.parse(JSON.parse(await response.text()));
}

export function getAccount(): Promise<HubAccount> {
  return readAccountPart("/account", hubAccountSchema, "Failed to read Hub account.");
}

export function getUsage(): Promise<HubUsage> {
  return readAccountPart("/account/usage", hubUsageSchema, "Failed to read Hub usage.");
}
