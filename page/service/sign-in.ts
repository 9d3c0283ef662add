// The login screen's sign-in: the session token is stored before the session read that follows,
// and the installation key is requested without waiting for it. The caller shows how it went.
import { attempt, type Attempt } from "./attempt";
import { authClient } from "./auth-client";
import { connectHubKey } from "./hub";
import { sessionToken } from "./hub-secrets";

export type SignIn =
  | { kind: "signed-in"; keyConnection: Promise<Attempt> }
  | { kind: "refused"; reason: string }
  | { kind: "failed"; failure: unknown };

export async function signInToHub(username: string, password: string): Promise<SignIn> {
  try {
    const result = await authClient.signIn.username({ username, password });
    if (result.error) return { kind: "refused", reason: result.error.message };
    if (result.data.token) await sessionToken.write(result.data.token);
    return { kind: "signed-in", keyConnection: attempt(connectHubKey()) };
  } catch (failure) {
    return { kind: "failed", failure };
  }
}
