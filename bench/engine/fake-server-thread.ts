// The fake server on a thread of its own, so that its timing does not wait on the page's work.
import { Worker } from "node:worker_threads";
import { buildSync } from "esbuild";

export interface FakeServerThread {
  worker: Worker;
  url: string;
  /** The next message of `type` the server thread posts. */
  nextMessage<T>(type: string): Promise<T>;
}

export async function startFakeServerThread(): Promise<FakeServerThread> {
  const bundle = buildSync({
    entryPoints: [new URL("./fake-server-worker.ts", import.meta.url).pathname],
    bundle: true,
    platform: "node",
    format: "esm",
    write: false,
  });
  const worker = new Worker(new URL(`data:text/javascript,${encodeURIComponent(bundle.outputFiles[0]!.text)}`));
  const nextMessage = <T>(type: string): Promise<T> =>
    new Promise((resolve) => {
      const listen = (message: { type: string } & T) => {
        if (message.type !== type) return;
        worker.off("message", listen);
        resolve(message);
      };
      worker.on("message", listen);
    });
  const { url } = await nextMessage<{ url: string }>("ready");
  return { worker, url, nextMessage };
}
