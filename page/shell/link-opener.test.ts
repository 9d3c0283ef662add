// @vitest-environment happy-dom
// @vitest-environment-options {"settings": {"navigation": {"disableMainFrameNavigation": true, "disableChildFrameNavigation": true, "disableChildPageNavigation": true, "disableFallbackToSetURL": true}}}
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openedUrls } from "../testing/desktop";
import { useHarness } from "../testing/harness";
import { installLinkOpener } from "./opener";

interface HappyDomControl {
  happyDOM: { setURL(url: string): void };
}

describe("link clicks in the page", () => {
  const harness = useHarness();
  let removeLinkOpener: () => void;
  beforeAll(() => {
    // The page and the harness share an origin, as the page and the bridge do in the program.
    (window as unknown as HappyDomControl).happyDOM.setURL(`${harness.url}/`);
    removeLinkOpener = installLinkOpener();
  });
  afterAll(() => {
    removeLinkOpener();
  });

  function clickLink(attributes: Record<string, string>, init: MouseEventInit, cancelFirst = false): boolean {
    const link = document.createElement("a");
    for (const [name, value] of Object.entries(attributes)) link.setAttribute(name, value);
    const inner = document.createElement("span");
    link.append(inner);
    document.body.append(link);
    if (cancelFirst) link.addEventListener("click", (event) => event.preventDefault());
    const event = new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ...init });
    inner.dispatchEvent(event);
    link.remove();
    return event.defaultPrevented;
  }

  it.each([
    ["target _blank", { href: "https://example.com/blank", target: "_blank" }, {}],
    ["Ctrl held", { href: "https://example.com/ctrl" }, { ctrlKey: true }],
    ["Shift held", { href: "mailto:shift@example.com" }, { shiftKey: true }],
  ])("sends a link click with %s to the system", async (_what, attributes, init) => {
    expect(clickLink(attributes, init)).toBe(true);
    await expect.poll(async () => (await openedUrls(harness)).at(-1)).toBe(attributes.href);
  });

  it.each([
    ["a plain click", { href: "https://example.com/plain" }, {}, false],
    ["another button", { href: "https://example.com/b", target: "_blank" }, { button: 1 }, false],
    ["Meta held", { href: "https://example.com/m", target: "_blank" }, { metaKey: true }, false],
    ["Alt held", { href: "https://example.com/a", target: "_blank" }, { altKey: true }, false],
    ["a file address", { href: "file:///etc/passwd", target: "_blank" }, {}, false],
    ["no address", { target: "_blank" }, {}, false],
    ["a click already cancelled", { href: "https://example.com/c", target: "_blank" }, {}, true],
  ])("leaves %s to the web view", async (_what, attributes, init, cancelFirst) => {
    const before = await openedUrls(harness);
    const prevented = clickLink(attributes, init, cancelFirst);
    expect(prevented).toBe(cancelFirst);
    await new Promise((settle) => setTimeout(settle, 50));
    expect(await openedUrls(harness)).toEqual(before);
  });
});
