// The login screen's sign-in: the session token is stored before the session read that follows,
// and the installation key is requested without waiting for it.
import { failureMessage } from "@/frame/error-text";
import { useToastStore } from "@/frame/stores/toast";
import { authClient } from "./auth-client";
import { connectHubKey } from "./hub";
import { sessionToken } from "./hub-secrets";

/** Signs in; true when the user is now signed in. Every failure is shown as a notification. */
export async function signInToHub(username: string, password: string): Promise<boolean> {
  const toast = useToastStore();
  try {
    const result = await authClient.signIn.username({ username, password });
    if (result.error) {
      toast.error(`Error logging in: ${result.error.message}`);
      return false;
    }
    if (result.data.token) await sessionToken.write(result.data.token);
    connectHubKey().catch((failure: unknown) => {
      toast.error(
        `Signed in, but Lumivox Cloud could not connect: ${failureMessage(failure) ?? "Unknown error connecting to Lumivox Cloud"}`,
      );
    });
    toast.success("Logged in successfully");
    return true;
  } catch (failure) {
    toast.error(failureMessage(failure) ?? "Unknown error logging in");
    return false;
  }
}
