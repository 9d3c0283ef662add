// Log-out: the key is revoked when the service allows it, and the session ends either way unless
// the service cannot be reached at all. The caller shows how it went.
import { attempt, type Attempt } from "./attempt";
import { authClient } from "./auth-client";
import { forgetHubKey, revokeHubKey } from "./hub";
import { sessionToken } from "./hub-secrets";

export interface Logout {
  revocation: Attempt;
  /** A failed sign-out keeps the session token and the key. */
  signOut: Attempt;
}

export async function logoutHub(): Promise<Logout> {
  const revocation = await attempt(revokeHubKey());
  const signOut = await attempt(
    (async () => {
      await authClient.signOut();
      await sessionToken.remove();
      await forgetHubKey();
    })(),
  );
  return { revocation, signOut };
}
