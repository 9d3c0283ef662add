// The authentication client: sign-in by user name, session reads and sign-out under
// `serviceBaseUrl` + "/api/auth". Every request carries the stored session token.
import { reactive } from "vue";
import { sessionToken } from "./hub-secrets";
import { serviceUrl } from "./service-settings";

export interface SessionUser {
  name: string;
  email: string;
  [key: string]: unknown;
}

export interface HubSession {
  session: Record<string, unknown>;
  user: SessionUser;
}

export interface SignInReply {
  token?: string;
  user?: SessionUser;
  [key: string]: unknown;
}

export interface AuthError {
  message: string;
  status: number;
  statusText: string;
}

export type AuthResult<T> = { data: T; error: null } | { data: null; error: AuthError };

export interface SessionState {
  data: HubSession | null;
  error: AuthError | Error | null;
  isPending: boolean;
}

// Error statuses come back as results; a failure to reach the service is raised.
async function authRequest<T>(
  path: string,
  method: "GET" | "POST",
  body?: unknown,
  signal?: AbortSignal,
): Promise<AuthResult<T>> {
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  const token = await sessionToken.read();
  if (token) headers.Authorization = `Bearer ${token}`;
  const response = await fetch(await serviceUrl(`/api/auth${path}`), {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
    signal,
  });
  const text = await response.text();
  let reply: unknown = null;
  try {
    reply = text ? (JSON.parse(text) as unknown) : null;
  } catch {
    reply = null;
  }
  if (!response.ok) {
    const message = typeof reply === "object" && reply !== null ? (reply as { message?: unknown }).message : undefined;
    return {
      data: null,
      error: {
        message: typeof message === "string" && message !== "" ? message : response.statusText,
        status: response.status,
        statusText: response.statusText,
      },
    };
  }
  return { data: reply as T, error: null };
}

export const sessionState: SessionState = reactive({ data: null, error: null, isPending: false });

let running: AbortController | undefined;

function asSession(reply: unknown): HubSession | null {
  if (typeof reply !== "object" || reply === null) return null;
  const { session, user } = reply as Partial<HubSession>;
  return session || user ? (reply as HubSession) : null;
}

/** Reads the session; a newer read cancels one still running. */
export async function readSession(): Promise<void> {
  running?.abort();
  const controller = new AbortController();
  running = controller;
  sessionState.isPending = true;
  try {
    let result = await authRequest<unknown>("/get-session", "GET", undefined, controller.signal);
    const reply = result.data as { needsRefresh?: unknown } | null;
    if (reply && reply.needsRefresh)
      result = await authRequest<unknown>("/get-session", "POST", undefined, controller.signal);
    if (controller.signal.aborted) return;
    if (result.error) {
      if (result.error.status === 401) sessionState.data = null;
      sessionState.error = result.error;
    } else {
      sessionState.data = asSession(result.data);
      sessionState.error = null;
    }
  } catch (failure) {
    if (controller.signal.aborted) return;
    sessionState.error = failure instanceof Error ? failure : new Error(String(failure));
  } finally {
    if (running === controller) {
      sessionState.isPending = false;
      running = undefined;
    }
  }
}

const sessionChannelName = "lumivox-hub-session";
const eventReadSpacingMs = 5000;
const readAfterChangeMs = 10;

function laterRead(): void {
  setTimeout(() => void readSession(), readAfterChangeMs);
}

let upkeepStarted = false;

/**
 * Reads the session now and keeps it fresh: when the window becomes visible or the network comes
 * back (at most once per 5 seconds for these two), and when another window signs out. Those reads
 * are skipped while offline. There is no periodic read.
 */
export function startSessionUpkeep(): void {
  if (upkeepStarted) return;
  upkeepStarted = true;
  void readSession();
  if (typeof window === "undefined") return;
  let lastEventRead = Date.now();
  const online = () => typeof navigator === "undefined" || navigator.onLine !== false;
  const readAfterEvent = () => {
    if (!online() || Date.now() - lastEventRead < eventReadSpacingMs) return;
    lastEventRead = Date.now();
    void readSession();
  };
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") readAfterEvent();
  });
  window.addEventListener("online", readAfterEvent);
  if (typeof BroadcastChannel !== "undefined") {
    new BroadcastChannel(sessionChannelName).onmessage = () => {
      if (online()) void readSession();
    };
  }
}

function announceSessionChange(): void {
  if (typeof BroadcastChannel === "undefined") return;
  const channel = new BroadcastChannel(sessionChannelName);
  channel.postMessage({ event: "session", at: Date.now() });
  channel.close();
}

export const authClient = {
  signIn: {
    async username(credentials: { username: string; password: string }): Promise<AuthResult<SignInReply>> {
      const result = await authRequest<SignInReply>("/sign-in/username", "POST", credentials);
      if (!result.error) laterRead();
      return result;
    },
  },
  getSession: readSession,
  async signOut(): Promise<AuthResult<unknown>> {
    const result = await authRequest<unknown>("/sign-out", "POST", {});
    if (!result.error) {
      announceSessionChange();
      laterRead();
    }
    return result;
  },
};
