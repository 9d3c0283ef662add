// The Markdown step of a long text, in a worker where the page has workers: a megabyte took the
// page's thread seconds, and the window froze that long.
import { markdownHtml } from "./markdown-html";
import type { MarkdownAnswer, MarkdownRequest } from "./markdown-worker";

const waiting = new Map<number, { content: string; resolve: (html: string) => void }>();
let worker: Worker | undefined;
let nextId = 0;

function startWorker(): Worker {
  const started = new Worker(new URL("./markdown-worker.ts", import.meta.url), { type: "module" });
  started.onmessage = ({ data }: MessageEvent<MarkdownAnswer>) => {
    waiting.get(data.id)?.resolve(data.html);
    waiting.delete(data.id);
  };
  // A worker that failed (it did not load, or ran out of memory) leaves its texts to this thread.
  started.onerror = () => {
    started.terminate();
    worker = undefined;
    for (const [id, { content, resolve }] of waiting) {
      waiting.delete(id);
      resolve(markdownHtml(content));
    }
  };
  return started;
}

/** The text's HTML before sanitising, as `markdownHtml` gives it, made in a worker where there is one. */
export function markdownHtmlLater(content: string): Promise<string> {
  if (typeof Worker === "undefined") return Promise.resolve(markdownHtml(content));
  const target = (worker ??= startWorker());
  const request: MarkdownRequest = { id: nextId++, content };
  return new Promise((resolve) => {
    waiting.set(request.id, { content, resolve });
    target.postMessage(request);
  });
}
