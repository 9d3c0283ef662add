// Loaded into the page by the chat screens' browser tests: the formatter and the real record
// stores, reachable from the test through `window.chatFixture`.
import {
  allowedAttributes,
  allowedTags,
  formatText,
  formatUncached,
  GrowingText,
  plainPieceLength,
  settledFormatBudget,
  sanitizedFragment,
  type GrowingView,
} from "@/chat/format-text";
import { openDatabase } from "@/data/database";
import type { ChatMessage } from "@/data/records";
import { chatMessage, makeChat, type ChatFixture } from "@/engine/testing/session-fixtures";

export interface MessageSpec {
  /** A character's name, "SYSTEM_NOTE", or for instruct chats the role. */
  by: string;
  content: string;
  extra?: Partial<ChatMessage>;
}

async function roleplayChat(spec: {
  characters: string[];
  serverUrl: string;
  messages?: MessageSpec[];
}): Promise<ChatFixture> {
  return makeChat({
    characters: spec.characters,
    serverUrl: spec.serverUrl,
    messages: (ids) => (spec.messages ?? []).map((m) => chatMessage(ids[m.by] ?? m.by, m.content, m.extra)),
  });
}

const fixture = {
  formatText,
  sanitizedFragment,
  allowedTags,
  allowedAttributes,
  plainPieceLength,
  settledFormatBudget,
  /** The views of one growing text at each of its lengths, read one after another. */
  growingViews: (whole: string, lengths: number[]): GrowingView[] => {
    const growing = new GrowingText();
    return lengths.map((length) => growing.view(whole.slice(0, length)));
  },
  /**
   * The views of one growing text at each of its lengths, each after the first given only the
   * characters added since the view before: the text itself is given as "".
   */
  changedViews: (whole: string, lengths: number[]): GrowingView[] => {
    const growing = new GrowingText();
    let from = 0;
    return lengths.map((length, index) => {
      const content = index === 0 ? whole.slice(0, length) : "";
      const view = growing.view(content, { from, added: whole.slice(from, length), look: index + 1 });
      from = length;
      return view;
    });
  },
  /** The view of `after` given as a change of `before` from `from` on, at the look numbered `look`. */
  viewAfter: (before: string, after: string, from: number, look: number): GrowingView => {
    const growing = new GrowingText();
    growing.view(before, { from: 0, added: before, look: 1 });
    return growing.view(after, { from, added: after.slice(from), look });
  },
  /**
   * For each end, the whole-text HTML of the text up to it, and the HTML its growing view gives
   * once grown there in steps of `step` characters and finished without its trailing spaces.
   */
  finishedTexts: (whole: string, ends: number[], step: number): Promise<[string, string][]> =>
    Promise.all(
      ends.map(async (end): Promise<[string, string]> => {
        const text = whole.slice(0, end);
        const reference = formatText(text.trimEnd());
        const growing = new GrowingText();
        for (let length = 0; length < end; length += step) growing.view(text.slice(0, length));
        growing.view(text);
        return [reference, await growing.finished(text.trimEnd())];
      }),
    ),
  /**
   * A text grown in steps of `step` characters and finished without its trailing spaces: its
   * HTML, whether it had to wait for it, and the whole text's HTML made afresh beside it.
   */
  finishedLater: async (text: string, step: number): Promise<{ waited: boolean; finished: string; whole: string }> => {
    const growing = new GrowingText();
    for (let length = 0; length < text.length; length += step) growing.view(text.slice(0, length));
    growing.view(text);
    const finished = growing.finished(text.trimEnd());
    return { waited: finished instanceof Promise, finished: await finished, whole: formatUncached(text.trimEnd()) };
  },
  /**
   * A text grown in steps of `step` characters and finished, then finished again as `edited`: the
   * characters its view kept to grow before and after the first finish, the edit's HTML, and the
   * edit's whole-text HTML made afresh beside it.
   */
  finishedThenEdited: async (text: string, step: number, edited: string) => {
    const growing = new GrowingText();
    for (let length = 0; length < text.length; length += step) growing.view(text.slice(0, length));
    growing.view(text);
    const heldGrowing = growing.growthHeld;
    await growing.finished(text);
    const heldFinished = growing.growthHeld;
    return { heldGrowing, heldFinished, edited: await growing.finished(edited), whole: formatUncached(edited) };
  },
  roleplayChat,
  ready: openDatabase(),
};

declare global {
  interface Window {
    chatFixture?: typeof fixture;
  }
}

window.chatFixture = fixture;
