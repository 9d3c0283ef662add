// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { showPieces } from "./plain-pieces";

const texts = (element: HTMLElement) => [...element.children].map((block) => block.textContent);
const textNodes = (element: HTMLElement) => [...element.children].map((block) => block.firstChild);

describe("a streaming reply's plain pieces", () => {
  it.each([
    ["a growing last piece", [["a"], ["ab"], ["abc "]]],
    ["a piece cut off and a new one", [["one tw"], ["one ", "two"], ["one ", "two th"]]],
    [
      "an empty last piece that grows",
      [
        ["x", ""],
        ["x", "y"],
        ["x", "yz", ""],
        ["x", "yz", "w"],
      ],
    ],
    ["pieces that start over", [["a", "b"], ["c"], ["c", "d"]]],
    ["a last piece that changed other than at its end", [["abc"], ["abd"]]],
  ])("shows each state's pieces: %s", (_name, states) => {
    const element = document.createElement("p");
    for (const pieces of states) {
      showPieces(element, pieces);
      expect(texts(element)).toEqual(pieces);
    }
  });

  it("keeps the blocks and text nodes it showed, adding only new characters to the last", () => {
    const element = document.createElement("p");
    showPieces(element, ["first ", "sec"]);
    const [firstNode, lastNode] = textNodes(element);
    const changes: MutationRecord[] = [];
    const observer = new MutationObserver((records) => changes.push(...records));
    observer.observe(element, { subtree: true, childList: true, characterData: true });
    showPieces(element, ["first ", "second"]);
    showPieces(element, ["first ", "second ", "third"]);
    observer.takeRecords().forEach((record) => changes.push(record));
    observer.disconnect();
    expect(texts(element)).toEqual(["first ", "second ", "third"]);
    const [firstNow, lastNow] = textNodes(element);
    expect(firstNow).toBe(firstNode);
    expect(lastNow).toBe(lastNode);
    expect(changes.map((change) => change.type)).toEqual(["characterData", "characterData", "childList"]);
  });
});
