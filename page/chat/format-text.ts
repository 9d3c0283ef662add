// Turns a chat message's Markdown into the HTML both chat screens show: typographic quotes,
// dialogue in `q` elements, sanitised against fixed allow-lists, a copy button on each code block.
import DOMPurify from "dompurify";
import type { TextChange } from "@/engine/reply-growth";
import { markdownHtml } from "./markdown-html";
import { markdownHtmlLater } from "./markdown-off-thread";
import { SettledLines } from "./settled-blocks";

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

function remember(content: string, html: string): string {
  if (formatted.size >= formattedLimit) formatted.delete(formatted.keys().next().value!);
  formatted.set(content, html);
  return html;
}

export function formatText(content: string): string {
  return formatted.get(content) ?? remember(content, formatUncached(content));
}

// Blocks formatted apart join into the whole text's HTML unless something spans the blank line
// between them: raw HTML or an autolink, a link defined elsewhere, a backtick fence the line scan
// may read differently from the parser, or a line after the blank one that goes on an indented
// block or a list.
const spansBlocks = /<|\]:|^ {0,3}`{3,}[^`\n]*`/m;
const continuesBlock = /^(?:[ \t]|[-*+](?:[ \t]|$)|\d{1,9}[.)](?:[ \t]|$))/;

function joinsApart(content: string, cuts: readonly number[]): boolean {
  if (spansBlocks.test(content)) return false;
  return cuts.every((cut) => {
    const next = /[^ \t\n]/.exec(content.slice(cut, cut + 4096))?.index;
    if (next === undefined) return cut + 4096 > content.length;
    // A line the scan took for blank but the parser does not (a no-break space) is no cut at all.
    const lineStart = content.lastIndexOf("\n", cut + next) + 1;
    return lineStart > cut && !continuesBlock.test(content.slice(lineStart, lineStart + 12));
  });
}

/** What a reply that is still streaming shows, as `GrowingText` cuts it. */
export interface GrowingView {
  /** The HTML of the settled blocks, in parts that never change once made. */
  settled: readonly string[];
  /** The HTML of the unsettled end, while it is short enough to format again at each frame. */
  tail: string;
  /** Past that, the unsettled end as plain text, in pieces of which only the last changes. */
  plainTail: readonly string[];
}

/** Settled blocks formatted at one look, in characters of their text; at least one block. */
export const settledFormatBudget = 16384;
/** The unsettled end is formatted again at each frame up to this length. */
export const formattedTailLimit = 4096;
/**
 * A plain end is cut into pieces of about this length, at a space where there is one. Only the
 * last piece changes at a frame, and it is all the text laid out and painted again then.
 */
export const plainPieceLength = 1024;

// A slice shares the buffer of the text it was cut from, and this frame's text is the whole reply:
// a piece kept from each frame would keep a copy of the reply alive with it.
const copied = (piece: string): string => ` ${piece}`.slice(1);

function plainCut(text: string, from: number): number {
  const space = text.lastIndexOf(" ", from + plainPieceLength);
  const cut = space > from + plainPieceLength / 2 ? space + 1 : from + plainPieceLength;
  // A surrogate pair stays in one piece.
  const code = text.charCodeAt(cut);
  return code >= 0xdc00 && code <= 0xdfff ? cut - 1 : cut;
}

/**
 * The view of one text that is still growing, as a streamed reply: blocks are formatted once as
 * they settle, and the rest either formatted again or, when it is long (one paragraph that never
 * ends, a code block that never closes), shown as plain text, so a frame's work does not grow with
 * the reply. Given the changes since the last view, a view handles the new characters alone. What
 * spans a blank line (a loose list, a link defined further on) may show differently until the text
 * is complete and formatted whole.
 */
export class GrowingText {
  /** The text as last given whole; undefined when it was last given by its changes. */
  private text: string | undefined = "";
  private length = 0;
  private look = -1;
  private lines = new SettledLines();
  /** How many of the lines' cuts the formatted blocks have passed. */
  private cutsTaken = 0;
  private settled: string[] = [];
  private settledSource = "";
  private cuts: number[] = [];
  private formattedTo = 0;
  /** The text after the settled blocks. */
  private unsettled = "";
  private pieces: string[] = [];
  /** The last of the plain end's pieces, the one that grows; undefined while the end is formatted. */
  private lastPiece: string | undefined;

  /**
   * `change` is what changed since the view before it; without it, or when a view was missed, the
   * text is read from `content`.
   */
  view(content: string, change?: TextChange): GrowingView {
    if (change !== undefined && change.look === this.look) {
      // Looked at already: only the blocks still to format move on.
    } else if (change !== undefined && change.look === this.look + 1 && change.from === this.length) {
      this.grow(change.added);
    } else {
      // A text that changed other than at its end (a name prefix taken off) is read afresh.
      if (change !== undefined || this.text === undefined || !content.startsWith(this.text)) this.restart();
      this.grow(content.slice(this.length));
    }
    this.look = change?.look ?? -1;
    this.text = change === undefined ? content : undefined;
    this.formatSettled();
    return this.shown();
  }

  /** Characters of text kept to grow the view further: the end after the blocks and its pieces. */
  get growthHeld(): number {
    const pieces = this.pieces.reduce((sum, piece) => sum + piece.length, 0);
    return (this.text?.length ?? 0) + this.unsettled.length + pieces + (this.lastPiece?.length ?? 0);
  }

  /** Settled blocks wait to be formatted: a later look, even of the same text, moves them on. */
  get formatting(): boolean {
    return this.cutsTaken < this.lines.cuts.length;
  }

  private restart(): void {
    this.length = 0;
    this.lines = new SettledLines();
    this.cutsTaken = 0;
    this.settled = [];
    this.settledSource = "";
    this.cuts = [];
    this.formattedTo = 0;
    this.unsettled = "";
    this.pieces = [];
    this.lastPiece = undefined;
  }

  // A finished text grows no further, and its end and pieces would keep copies of a long reply for as
  // long as the message is shown. A later look reads the text afresh; what finishing an edit of it
  // uses again (the formatted blocks, their source and cuts) stays.
  private stopGrowing(): void {
    this.text = undefined;
    this.look = -1;
    this.lines = new SettledLines();
    this.cutsTaken = 0;
    this.unsettled = "";
    this.pieces = [];
    this.lastPiece = undefined;
  }

  private grow(added: string): void {
    if (added === "") return;
    this.length += added.length;
    this.unsettled += added;
    if (this.lastPiece !== undefined) this.lastPiece += added;
    this.lines.add(added);
  }

  // A page that fell behind gets a frame's worth of text many times over in one look: it formats
  // a bounded run of settled blocks a look and shows the rest plainly until a later look.
  private formatSettled(): void {
    const { cuts } = this.lines;
    let budget = settledFormatBudget;
    while (this.cutsTaken < cuts.length && budget > 0) {
      let end = cuts[this.cutsTaken++]!;
      while (this.cutsTaken < cuts.length && cuts[this.cutsTaken]! - this.formattedTo <= budget)
        end = cuts[this.cutsTaken++]!;
      const block = this.unsettled.slice(0, end - this.formattedTo);
      this.settled = [...this.settled, formatUncached(block)];
      this.settledSource += block;
      this.unsettled = this.unsettled.slice(block.length);
      this.formattedTo = end;
      this.cuts.push(end);
      this.pieces = [];
      this.lastPiece = undefined;
      budget -= block.length;
    }
  }

  private shown(): GrowingView {
    if (this.unsettled.length <= formattedTailLimit)
      return { settled: this.settled, tail: formatUncached(this.unsettled), plainTail: [] };
    // The blank line that settled the blocks before is no text of the plain end.
    this.lastPiece ??= this.unsettled.replace(/^\n+/, "");
    while (this.lastPiece.length > plainPieceLength) {
      const cut = plainCut(this.lastPiece, 0);
      this.pieces = [...this.pieces, copied(this.lastPiece.slice(0, cut))];
      this.lastPiece = this.lastPiece.slice(cut);
    }
    return { settled: this.settled, tail: "", plainTail: [...this.pieces, this.lastPiece] };
  }

  /**
   * The HTML of the text once it has stopped growing, the same as `formatText` gives. The blocks
   * formatted while it grew are used again where they join into the same HTML; what is left to
   * parse, when it is long (one paragraph, or a text that does not join apart), is parsed in a
   * worker and the HTML comes later: a megabyte took the page's thread seconds.
   */
  finished(content: string): string | Promise<string> {
    // A text shown finished from the start has its HTML at once, as every other message does.
    if (this.length === 0) return formatText(content);
    // The final text may have lost the growing one's trailing spaces: the formatted blocks must stay.
    const kept =
      this.formattedTo > 0 &&
      content.length > this.formattedTo &&
      content.startsWith(this.settledSource) &&
      joinsApart(content, this.cuts);
    const before = kept ? this.settled.join("") : "";
    const rest = kept ? content.slice(this.formattedTo) : content;
    this.stopGrowing();
    // A part no longer than the end formatted at each frame is as quick to format here.
    if (rest.length <= formattedTailLimit) return remember(content, before + formatUncached(rest));
    return markdownHtmlLater(rest).then((html) => remember(content, before + sanitizedHtml(html)));
  }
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

function sanitizedHtml(html: string): string {
  const fragment = sanitizedFragment(html);
  if (!fragment) return "";
  addCopyButtons(fragment);
  return serialize(fragment);
}

/** The text's HTML as `formatText` makes it, without its store of texts formatted before. */
export function formatUncached(content: string): string {
  return sanitizedHtml(markdownHtml(content));
}
