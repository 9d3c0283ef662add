// Turns a chat message's Markdown into the HTML both chat screens show: typographic quotes,
// dialogue in `q` elements, sanitised against fixed allow-lists, a copy button on each code block.
import DOMPurify from "dompurify";
import { Marked } from "marked";
import { markedSmartypants } from "marked-smartypants";
import { settledLength } from "./settled-blocks";

const markdown = new Marked({ gfm: true, breaks: true, async: false }, markedSmartypants({ config: "q" }));

export const allowedTags = [
  "a",
  "abbr",
  "b",
  "blockquote",
  "br",
  "code",
  "del",
  "details",
  "div",
  "em",
  "figcaption",
  "figure",
  "h1",
  "h2",
  "h3",
  "h4",
  "h5",
  "h6",
  "hr",
  "i",
  "img",
  "kbd",
  "li",
  "mark",
  "ol",
  "p",
  "pre",
  "q",
  "s",
  "small",
  "span",
  "strong",
  "sub",
  "summary",
  "sup",
  "table",
  "tbody",
  "td",
  "th",
  "thead",
  "tr",
  "u",
  "ul",
];
export const allowedAttributes = ["href", "title", "src", "alt", "width", "height"];

const purifier = DOMPurify(window);

// A pair never spans two blocks: the renderer ends each block with a line feed.
const dialogue = /&#8220;([^\n]*?)&#8221;/g;

export const copyButtonClasses =
  "copy-code-btn btn btn-xs btn-ghost absolute top-1 right-1 z-10 opacity-60 hover:opacity-100";

// The wrapper is built with DOM calls on the sanitised tree: text replacement on the HTML string
// would also rewrite a "<pre>" that sits inside an attribute value and bring its content to life.
function addCopyButtons(fragment: DocumentFragment): void {
  for (const pre of Array.from(fragment.querySelectorAll("pre"))) {
    const wrapper = document.createElement("div");
    wrapper.className = "code-block-wrapper relative";
    const button = document.createElement("button");
    button.setAttribute("type", "button");
    button.className = copyButtonClasses;
    button.textContent = "Copy";
    pre.replaceWith(wrapper);
    wrapper.append(button, pre);
  }
}

function serialize(fragment: DocumentFragment): string {
  const holder = document.createElement("div");
  holder.append(fragment);
  return holder.innerHTML;
}

// Formatted HTML kept per text: a card renders again at every streamed event of another card's
// reply, and a long chat's texts would be parsed again each time.
const formatted = new Map<string, string>();
const formattedLimit = 2_000;

export function formatText(content: string): string {
  const known = formatted.get(content);
  if (known !== undefined) return known;
  const html = formatUncached(content);
  if (formatted.size >= formattedLimit) formatted.delete(formatted.keys().next().value!);
  formatted.set(content, html);
  return html;
}

/**
 * The HTML of a text that is still growing, as a streamed reply: its settled blocks stay formatted
 * and only the rest is formatted again at each change, so an event's cost does not grow with the
 * reply. What spans a blank line (a loose list, a link defined further on) may show differently
 * until the text is complete and formatted whole.
 */
export function formatGrowingText(content: string): string {
  const settled = settledLength(content);
  if (settled === 0) return formatUncached(content);
  return formatText(content.slice(0, settled)) + formatUncached(content.slice(settled));
}

/** The sanitiser's pass over HTML with the allow-lists above. */
export function sanitizedFragment(html: string): DocumentFragment | null {
  return purifier.sanitize(html, {
    ALLOWED_TAGS: allowedTags,
    ALLOWED_ATTR: allowedAttributes,
    // The sanitiser's defaults let these through beside the list: a message's data-message-id
    // would take the find's scroll target, and aria-hidden would hide text from screen readers.
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    RETURN_DOM_FRAGMENT: true,
  });
}

function formatUncached(content: string): string {
  const rendered = markdown.parse(content) as string;
  const quoted = rendered.replace(dialogue, "<q>$1</q>");
  const fragment = sanitizedFragment(quoted);
  if (!fragment) return "";
  addCopyButtons(fragment);
  return serialize(fragment);
}
