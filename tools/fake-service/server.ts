// A fake of the maker's service for tests: loopback only. It answers the sign-in, session,
// account, key, feedback and download routes, serves an OpenAI-compatible hosted generation
// endpoint under "/v1" that accepts only the keys it issued, and keeps a journal of every request.
import { randomBytes } from "node:crypto";
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";

export interface JournalEntry {
  method: string;
  /** Path and query as requested. */
  path: string;
  /** The Authorization header, or undefined when none was sent. */
  authorization: string | undefined;
  headers: Record<string, string | string[] | undefined>;
  /** The body as sent: key order shows here. */
  body: string;
  json: unknown;
}

export interface FakeUser {
  username: string;
  password: string;
  name: string;
  email: string;
  emailVerified: boolean;
  createdAt: string;
  tier: "free" | "basic" | "premium";
}

/** An answer that replaces the service's own for one request; status 0 drops the connection. */
export interface ScriptedAnswer {
  status: number;
  body?: string;
  contentType?: string;
  /** The `Location` header, for a redirect. */
  location?: string;
}

export interface FakeService {
  /** The value for `serviceBaseUrl`: no path, no trailing "/". */
  url: string;
  /** The value for `generationServiceUrl`. */
  generationUrl: string;
  journal: JournalEntry[];
  /** Installation id to the key the service issued for it. */
  issuedKeys: Map<string, string>;
  /** Every feedback body received, parsed. */
  feedback: unknown[];
  usagePercent: number;
  /** The text the hosted model answers with. */
  generationReply: string;
  addUser(user: Partial<FakeUser> & Pick<FakeUser, "username" | "password">): FakeUser;
  /** The next request for `route` ("METHOD /path", no query) gets `answer` instead. */
  answerNext(route: string, answer: ScriptedAnswer): void;
  /** Holds the next request of `route` (its answer already chosen) until released. */
  hold(route: string): () => void;
  addCharacterPackage(id: string, bytes: Uint8Array): void;
  addLoreBook(id: string, book: unknown): void;
  /** Journal entries whose path starts with `prefix`. */
  requestsTo(prefix: string): JournalEntry[];
  /** Resolves once `count` journal entries exist. */
  waitForRequests(count: number): Promise<void>;
  /** Empties the journal and scripted answers; users, sessions and keys stay. */
  clearJournal(): void;
  stop(): Promise<void>;
}

interface Reply {
  status: number;
  body: string | Uint8Array;
  contentType: string;
  location?: string;
}

const json = (status: number, value: unknown): Reply => ({
  status,
  body: JSON.stringify(value),
  contentType: "application/json",
});

const unauthorized = () => json(401, { error: "Unauthorized" });

function readBody(request: IncomingMessage): Promise<string> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    request.on("data", (chunk: Buffer) => chunks.push(chunk));
    request.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    request.on("error", reject);
  });
}

function parseJson(text: string): unknown {
  try {
    return text ? (JSON.parse(text) as unknown) : undefined;
  } catch {
    return undefined;
  }
}

function field(value: unknown, key: string): unknown {
  return typeof value === "object" && value !== null ? (value as Record<string, unknown>)[key] : undefined;
}

function bearer(request: IncomingMessage): string | undefined {
  const header = request.headers.authorization;
  return header?.startsWith("Bearer ") ? header.slice("Bearer ".length) : undefined;
}

function token(prefix: string): string {
  return prefix + randomBytes(18).toString("base64url");
}

function chatCompletionStream(text: string): string {
  const chunk = (delta: object, finish: string | null) =>
    `data: ${JSON.stringify({ id: "hub-1", object: "chat.completion.chunk", choices: [{ index: 0, delta, finish_reason: finish }] })}\n\n`;
  const usage = `data: ${JSON.stringify({ id: "hub-1", choices: [], usage: { prompt_tokens: 12, completion_tokens: 5, total_tokens: 17 } })}\n\n`;
  const words = text.split(/(?<= )/);
  return words.map((word) => chunk({ content: word }, null)).join("") + chunk({}, "stop") + usage + "data: [DONE]\n\n";
}

export async function startFakeService(): Promise<FakeService> {
  const journal: JournalEntry[] = [];
  const users = new Map<string, FakeUser>();
  const sessions = new Map<string, string>(); // session token -> username
  const issuedKeys = new Map<string, string>();
  const feedback: unknown[] = [];
  const scripted = new Map<string, ScriptedAnswer[]>();
  const held = new Map<string, Promise<void>>();
  const characters = new Map<string, Uint8Array>();
  const loreBooks = new Map<string, unknown>();
  const waiters: { count: number; resolve: () => void }[] = [];

  const sessionUser = (request: IncomingMessage): FakeUser | undefined => {
    const given = bearer(request);
    const username = given === undefined ? undefined : sessions.get(given);
    return username === undefined ? undefined : users.get(username);
  };

  const publicUser = (user: FakeUser) => ({
    id: `user-${user.username}`,
    name: user.name,
    email: user.email,
    emailVerified: user.emailVerified,
    username: user.username,
    createdAt: user.createdAt,
  });

  const routes: Record<string, (request: IncomingMessage, body: unknown, path: string) => Reply> = {
    "POST /api/auth/sign-in/username": (_request, body) => {
      const user = users.get(String(field(body, "username")));
      if (!user || user.password !== field(body, "password")) {
        return json(401, { code: "INVALID_USERNAME_OR_PASSWORD", message: "Invalid username or password" });
      }
      const sessionToken = token("session-");
      sessions.set(sessionToken, user.username);
      return json(200, { token: sessionToken, redirect: false, user: publicUser(user) });
    },
    "GET /api/auth/get-session": (request) => session(request),
    "POST /api/auth/get-session": (request) => session(request),
    "POST /api/auth/sign-out": (request) => {
      const given = bearer(request);
      if (given !== undefined) sessions.delete(given);
      return json(200, { success: true });
    },
    "GET /account": (request) => {
      const user = sessionUser(request);
      if (!user) return unauthorized();
      return json(200, {
        id: `user-${user.username}`,
        username: user.username,
        email: user.email,
        emailVerified: user.emailVerified,
        createdAt: user.createdAt,
        inferencePlan: { tier: user.tier, renewsAt: null },
        role: "member",
      });
    },
    "GET /account/usage": (request) =>
      sessionUser(request) ? json(200, { usagePercent: service.usagePercent, window: "30d" }) : unauthorized(),
    "POST /keys/connect": (request, body) => {
      if (!sessionUser(request)) return unauthorized();
      const installId = field(body, "installId");
      if (typeof installId !== "string" || installId === "") return json(400, { error: "installId is required" });
      const apiKey = token("lvk-");
      issuedKeys.set(installId, apiKey);
      return json(200, { apiKey });
    },
    "POST /keys/revoke": (request, body) => {
      if (!sessionUser(request)) return unauthorized();
      issuedKeys.delete(String(field(body, "installId")));
      return json(200, { success: true });
    },
    "POST /feedback": (_request, body) => {
      feedback.push(body);
      return json(201, { ok: true });
    },
    "GET /v1/models": (request) =>
      liveKey(request) ? json(200, { object: "list", data: [{ id: "hub-roleplay", object: "model" }] }) : badKey(),
    "POST /v1/chat/completions": (request, body) => {
      if (!liveKey(request)) return badKey();
      if (field(body, "stream") === true) {
        return { status: 200, body: chatCompletionStream(service.generationReply), contentType: "text/event-stream" };
      }
      return json(200, {
        id: "hub-1",
        object: "chat.completion",
        choices: [
          { index: 0, message: { role: "assistant", content: service.generationReply }, finish_reason: "stop" },
        ],
        usage: { prompt_tokens: 12, completion_tokens: 5, total_tokens: 17 },
      });
    },
  };

  function session(request: IncomingMessage): Reply {
    const user = sessionUser(request);
    if (!user) return json(200, null);
    return json(200, { session: { token: bearer(request), userId: `user-${user.username}` }, user: publicUser(user) });
  }

  function liveKey(request: IncomingMessage): boolean {
    const given = bearer(request);
    return given !== undefined && [...issuedKeys.values()].includes(given);
  }

  function badKey(): Reply {
    return json(401, { error: { message: "Invalid API key", type: "invalid_request_error" } });
  }

  function download(path: string): Reply | undefined {
    const character = /^\/character\/([^/]+)\/export\/rpkg$/.exec(path);
    if (character) {
      const bytes = characters.get(decodeURIComponent(character[1]!));
      return bytes
        ? { status: 200, body: bytes, contentType: "application/octet-stream" }
        : json(404, { error: "Not found" });
    }
    const lore = /^\/lore\/([^/]+)\/export$/.exec(path);
    if (lore) {
      const book = loreBooks.get(decodeURIComponent(lore[1]!));
      return book === undefined ? json(404, { error: "Not found" }) : json(200, book);
    }
    return undefined;
  }

  const handle = async (request: IncomingMessage, response: ServerResponse) => {
    // The program's web view sends no preflight (its CORS allow-list covers the service); a
    // browser-like test environment does, and it is not part of the client's traffic.
    const cors = {
      "Access-Control-Allow-Origin": "*",
      "Access-Control-Allow-Headers": "Authorization, Content-Type",
      "Access-Control-Allow-Methods": "GET, POST",
    };
    if (request.method === "OPTIONS") {
      response.writeHead(204, cors);
      response.end();
      return;
    }
    const text = await readBody(request);
    const fullPath = request.url ?? "/";
    const path = fullPath.split("?")[0]!;
    const method = request.method ?? "GET";
    journal.push({
      method,
      path: fullPath,
      authorization: request.headers.authorization,
      headers: request.headers,
      body: text,
      json: parseJson(text),
    });
    for (const waiter of waiters.splice(0)) {
      if (journal.length >= waiter.count) waiter.resolve();
      else waiters.push(waiter);
    }
    const route = `${method} ${path}`;
    const queued = scripted.get(route)?.shift();
    const hold = held.get(route);
    held.delete(route);
    await hold;
    if (queued?.status === 0) {
      response.destroy();
      return;
    }
    const reply: Reply = queued
      ? {
          status: queued.status,
          body: queued.body ?? "",
          contentType: queued.contentType ?? "application/json",
          ...(queued.location === undefined ? {} : { location: queued.location }),
        }
      : (routes[route]?.(request, parseJson(text), path) ??
        (method === "GET" ? download(path) : undefined) ??
        json(404, { error: "Not found" }));
    const location = reply.location === undefined ? {} : { Location: reply.location };
    response.writeHead(reply.status, { "Content-Type": reply.contentType, ...location, ...cors });
    response.end(reply.body);
  };

  const server = createServer((request, response) => {
    handle(request, response).catch(() => response.destroy());
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const url = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;

  const service: FakeService = {
    url,
    generationUrl: `${url}/v1`,
    journal,
    issuedKeys,
    feedback,
    usagePercent: 42.5,
    generationReply: "Hello from the hub.",
    addUser(user) {
      const full: FakeUser = {
        name: user.username,
        email: `${user.username}@example.com`,
        emailVerified: true,
        createdAt: "2024-03-05T10:20:30.000Z",
        tier: "free",
        ...user,
      };
      users.set(full.username, full);
      return full;
    },
    answerNext(route, answer) {
      const list = scripted.get(route) ?? [];
      list.push(answer);
      scripted.set(route, list);
    },
    hold(route) {
      let release!: () => void;
      held.set(
        route,
        new Promise<void>((resolve) => {
          release = resolve;
        }),
      );
      return release;
    },
    addCharacterPackage(id, bytes) {
      characters.set(id, bytes);
    },
    addLoreBook(id, book) {
      loreBooks.set(id, book);
    },
    requestsTo: (prefix) => journal.filter((entry) => entry.path.startsWith(prefix)),
    waitForRequests(count) {
      if (journal.length >= count) return Promise.resolve();
      return new Promise((resolve) => waiters.push({ count, resolve }));
    },
    clearJournal() {
      journal.length = 0;
      scripted.clear();
    },
    async stop() {
      server.closeAllConnections();
      await new Promise<void>((resolve) => server.close(() => resolve()));
    },
  };
  return service;
}

/** The environment that points the harness or a test build of the program at `service`. */
export function serviceEnvironment(service: FakeService): Record<string, string> {
  return {
    LUMIVOX_SERVICE_BASE_URL: service.url,
    LUMIVOX_GENERATION_SERVICE_URL: service.generationUrl,
    LUMIVOX_SIGN_UP_URL: `${service.url}/sign-up`,
  };
}
