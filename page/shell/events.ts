import { bridgeHeaders, bridgeUrl, invoke } from "./bridge";

export interface NativeEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type EventHandler<T> = (event: NativeEvent<T>) => void;
export type UnlistenFn = () => void;

interface NativeMessage {
  event: string;
  payload: unknown;
}

const handlers = new Map<number, { event: string; handler: EventHandler<unknown> }>();

function dispatch(message: NativeMessage): void {
  for (const [id, entry] of handlers) {
    if (entry.event === message.event) entry.handler({ event: message.event, id, payload: message.payload });
  }
}

declare global {
  interface Window {
    __lumivoxNativeEvent?: (message: string) => void;
  }
}

// In the program the web view calls this function with one JSON text; the text is data only.
function installNativeReceiver(): void {
  window.__lumivoxNativeEvent = (message: string) => dispatch(JSON.parse(message) as NativeMessage);
}

function servedByProgram(): boolean {
  return typeof window !== "undefined" && window.location.protocol === "lumivox-app:";
}

let streamReady: Promise<void> | undefined;

// Elsewhere (the loopback harness) events arrive as a server-sent stream.
async function readEventStream(opened: () => void, failed: (reason: unknown) => void): Promise<void> {
  try {
    const response = await fetch(bridgeUrl("/__events"), { headers: bridgeHeaders() });
    if (!response.ok || !response.body) throw `event stream refused (${response.status})`;
    const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
    let buffer = "";
    let announced = false;
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
      buffer += value;
      let end: number;
      while ((end = buffer.indexOf("\n\n")) >= 0) {
        const frame = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        if (!announced) {
          announced = true;
          opened();
        }
        const data = frame
          .split("\n")
          .filter((line) => line.startsWith("data: "))
          .map((line) => line.slice(6))
          .join("\n");
        if (data) dispatch(JSON.parse(data) as NativeMessage);
      }
    }
  } catch (reason) {
    failed(reason);
  }
}

function ensureDelivery(): Promise<void> {
  if (!streamReady) {
    if (servedByProgram()) {
      installNativeReceiver();
      streamReady = Promise.resolve();
    } else {
      streamReady = new Promise((resolve, reject) => void readEventStream(resolve, reject));
    }
  }
  return streamReady;
}

/** Listens to a native event; resolves once native code knows of the listener. */
export async function listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  await ensureDelivery();
  const id = await invoke<number>("plugin:event|listen", { event, target: { kind: "Any" } });
  handlers.set(id, { event, handler: handler as EventHandler<unknown> });
  return () => {
    handlers.delete(id);
    void invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => undefined);
  };
}
