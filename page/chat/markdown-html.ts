// The Markdown step of a message's formatting, before sanitising: it needs no DOM, so the same
// code runs in the page and in the formatting worker.
import { Marked } from "marked";
import { markedSmartypants } from "marked-smartypants";

const markdown = new Marked({ gfm: true, breaks: true, async: false }, markedSmartypants({ config: "q" }));

// A pair never spans two blocks: the renderer ends each block with a line feed.
const dialogue = /&#8220;([^\n]*?)&#8221;/g;

/** The text's HTML with typographic quotes and dialogue in `q` elements, not yet sanitised. */
export function markdownHtml(content: string): string {
  return (markdown.parse(content) as string).replace(dialogue, "<q>$1</q>");
}
