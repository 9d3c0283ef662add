// Turns a finished reply's Markdown into HTML off the page's main thread; each text is answered
// with its HTML under the number it came with.
import { markdownHtml } from "./markdown-html";

export interface MarkdownRequest {
  id: number;
  content: string;
}

export interface MarkdownAnswer {
  id: number;
  html: string;
}

const scope = globalThis as unknown as {
  onmessage: ((event: MessageEvent<MarkdownRequest>) => void) | null;
  postMessage(message: MarkdownAnswer): void;
};

scope.onmessage = ({ data }) => scope.postMessage({ id: data.id, html: markdownHtml(data.content) });
