// Requests to the maker's service that carry the session token. The token goes to
// `serviceBaseUrl` only: each request adds it itself, nothing intercepts fetch.
import { sessionToken } from "./hub-secrets";
import { serviceUrl } from "./service-settings";

export const notAuthenticated = "Not authenticated. Please log in to access Hub.";

export async function bearerHeaders(): Promise<{ Authorization: string }> {
  const token = await sessionToken.read();
  if (!token) throw new Error(notAuthenticated);
  return { Authorization: `Bearer ${token}` };
}

/** Sends an authorised JSON request; fails before sending anything when no token is stored. */
export async function authorisedRequest(
  path: string,
  init: { method: "GET" | "POST"; body?: unknown },
): Promise<Response> {
  const headers = { "Content-Type": "application/json", ...(await bearerHeaders()) };
  const body = init.body === undefined ? undefined : JSON.stringify(init.body);
  return fetch(await serviceUrl(path), { method: init.method, headers, body });
}

/** The reply as JSON, or an empty object when it is not JSON. */
export async function lenientJson(response: Response): Promise<unknown> {
  try {
    return (await response.json()) as unknown;
  } catch {
    return {};
  }
}

/** The reply's non-empty `error` text, else `fallback`. */
export function replyError(reply: unknown, fallback: string): string {
  const error = typeof reply === "object" && reply !== null ? (reply as { error?: unknown }).error : undefined;
  return typeof error === "string" && error !== "" ? error : fallback;
}
