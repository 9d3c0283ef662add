// Log-out: the key is revoked when the service allows it, and the session ends either way unless
// the service cannot be reached at all.
import { failureMessage } from "@/frame/error-text";
import { useToastStore } from "@/frame/stores/toast";
import { authClient } from "./auth-client";
import { forgetHubKey, revokeHubKey } from "./hub";
import { sessionToken } from "./hub-secrets";

export async function logoutHub(): Promise<void> {
  const toast = useToastStore();
  try {
    await revokeHubKey();
  } catch (failure) {
    toast.error(failureMessage(failure) ?? "Failed to revoke Hub key.");
  }
  await authClient.signOut();
  await sessionToken.remove();
  await forgetHubKey();
  toast.info("Logged out of hub.");
}
