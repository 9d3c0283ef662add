// What a person does with the window: find things by role and text, click, type, press keys,
// look. Every finder waits for its element instead of failing at once.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, Key, type WebDriver, type WebElement } from "selenium-webdriver";
import { buildDir, pageOrigin } from "./paths";
import { waitForValue, waitUntil, type WaitOptions } from "./wait";

export { Key };

// Runs in the page: visible elements of a role (explicit, or implied by the element) whose
// accessible name, roughly as a screen reader reads it, contains or equals the name.
const findByRoleScript = `
const [role, name, exact] = arguments;
const implied = {
  button: "button, input[type=button], input[type=submit], summary",
  link: "a[href]",
  heading: "h1, h2, h3, h4, h5, h6",
  textbox: "input:not([type]), input[type=text], input[type=search], input[type=email], input[type=url], input[type=password], input[type=number], textarea, [contenteditable=true], [contenteditable='']",
  checkbox: "input[type=checkbox]",
  radio: "input[type=radio]",
  combobox: "select",
  option: "option",
  img: "img",
  list: "ul, ol",
  listitem: "li",
  dialog: "dialog",
  navigation: "nav",
  main: "main",
};
const selector = ["[role='" + role + "']", implied[role]].filter(Boolean).join(", ");
const clean = (text) => (text || "").replace(/\\s+/g, " ").trim();
const nameOf = (element) => {
  const labelledBy = element.getAttribute("aria-labelledby");
  if (labelledBy)
    return clean(labelledBy.split(/\\s+/).map((id) => document.getElementById(id)?.innerText ?? "").join(" "));
  return clean(
    element.getAttribute("aria-label") ||
      (element.labels && element.labels[0] && element.labels[0].innerText) ||
      element.getAttribute("alt") ||
      element.innerText ||
      element.getAttribute("title") ||
      element.getAttribute("placeholder") ||
      element.value,
  );
};
// An option has no box of its own: it shows when its list does.
const visible = (element) => {
  const shown = element.tagName === "OPTION" ? element.closest("select, datalist") ?? element : element;
  return shown.getClientRects().length > 0 && getComputedStyle(shown).visibility !== "hidden";
};
return [...document.querySelectorAll(selector)].filter((element) => {
  const explicit = element.getAttribute("role");
  if (explicit && explicit !== role) return false;
  if (!visible(element)) return false;
  if (name === null) return true;
  const shown = nameOf(element);
  return exact ? shown === name : shown.includes(name);
});
`;

// Runs in the page: the innermost visible elements whose text contains the text.
const findByTextScript = `
const [text] = arguments;
const matches = (element) => (element.innerText || "").replace(/\\s+/g, " ").includes(text);
const found = [];
const walk = (element) => {
  const children = [...element.children].filter(matches);
  if (children.length) children.forEach(walk);
  else if (element.getClientRects().length > 0) found.push(element);
};
if (document.body && matches(document.body)) walk(document.body);
return found;
`;

export interface FindOptions extends WaitOptions {
  /** The accessible name must equal the text rather than contain it. */
  exact?: boolean;
}

/** Every visible element of the role (and name), waiting until there is at least one. */
export async function allByRole(
  driver: WebDriver,
  role: string,
  name?: string,
  options: FindOptions = {},
): Promise<WebElement[]> {
  return waitForValue(
    () => driver.executeScript<WebElement[]>(findByRoleScript, role, name ?? null, options.exact ?? false),
    (found) => found.length > 0,
    { what: `a ${role}${name === undefined ? "" : ` named "${name}"`}`, ...options },
  );
}

/** The first visible element of the role (and name), once there is one. */
export async function byRole(
  driver: WebDriver,
  role: string,
  name?: string,
  options: FindOptions = {},
): Promise<WebElement> {
  return (await allByRole(driver, role, name, options))[0]!;
}

/** The innermost visible element showing the text, once there is one. */
export async function byText(driver: WebDriver, text: string, options: WaitOptions = {}): Promise<WebElement> {
  const found = await waitForValue(
    () => driver.executeScript<WebElement[]>(findByTextScript, text),
    (elements) => elements.length > 0,
    { what: `the text "${text}"`, ...options },
  );
  return found[0]!;
}

/** The first element matching a CSS selector, once there is one. */
export async function byCss(driver: WebDriver, selector: string, options: WaitOptions = {}): Promise<WebElement> {
  const found = await waitForValue(
    () => driver.executeScript<WebElement[]>("return [...document.querySelectorAll(arguments[0])]", selector),
    (elements) => elements.length > 0,
    { what: `an element at "${selector}"`, ...options },
  );
  return found[0]!;
}

// Reads of the page as it stands, each in one script: an element that goes between the driver's
// finding it and reading it fails the read as stale, and a waiting screen's elements do go.

/** How many elements match a CSS selector now. */
export function countOf(driver: WebDriver, selector: string): Promise<number> {
  return driver.executeScript<number>("return document.querySelectorAll(arguments[0]).length", selector);
}

/** Waits until no element matches a CSS selector. */
export async function waitUntilGone(driver: WebDriver, selector: string, options: WaitOptions = {}): Promise<void> {
  await waitForValue(
    () => countOf(driver, selector),
    (count) => count === 0,
    { what: `no element at "${selector}"`, ...options },
  );
}

/** A property (`value`, `title`, `innerText`...) of the first element at a CSS selector, or null when there is none. */
export function propertyAt<T>(driver: WebDriver, selector: string, property: string): Promise<T | null> {
  return driver.executeScript<T | null>(
    "const element = document.querySelector(arguments[0]); return element ? element[arguments[1]] : null",
    selector,
    property,
  );
}

// Runs in the page: how far its start-up has come. The frame mounts at once; the title comes
// with the first route, once the data store has started and the screen's files have loaded; the
// page is shown once that screen is ready.
const startUpScript = `
const app = document.getElementById("app");
return {
  path: location.pathname,
  readyState: document.readyState,
  width: window.innerWidth,
  frame: !!document.getElementById("sidebar"),
  title: document.querySelector("header h1")?.textContent ?? null,
  screens: document.getElementById("main")?.childElementCount ?? null,
  firstScreenShown: !!app && app.style.display !== "none",
  // A start that failed leaves its reason in place of the frame.
  startFailure: app && !document.getElementById("sidebar") ? app.textContent.trim().slice(0, 300) : null,
};`;

/** How far the page's start-up has come, as text for a failure message. */
export async function startUpState(driver: WebDriver): Promise<string> {
  return driver.executeScript(startUpScript).then(
    (state) => JSON.stringify(state),
    (error: Error) => `unreadable (${error.message})`,
  );
}

/**
 * Waits until the first element at `selector` shows the text (equal to a string, or matching a
 * pattern) and returns it. The text is the element's `innerText`, as laid out: WebKit's
 * WebDriver answers some visible headings' text as empty.
 */
export async function shownText(
  driver: WebDriver,
  selector: string,
  expected: string | RegExp,
  options: WaitOptions = {},
): Promise<string> {
  const read = () =>
    driver.executeScript<string>("return document.querySelector(arguments[0])?.innerText.trim() ?? ''", selector);
  const accept = (text: string) => (typeof expected === "string" ? text === expected : expected.test(text));
  try {
    return await waitForValue(read, accept, { what: `"${String(expected)}" shown at "${selector}"`, ...options });
  } catch (error) {
    // A screen that never came is told apart from one that shows something else.
    throw new Error(`${(error as Error).message}; page: ${await startUpState(driver)}`);
  }
}

// In the page: an animation or transition that runs in time and ends. Scroll-driven ones (the
// modal's page-scroll marker) never end, nor do endless ones (spinners).
const timedAndRunning = `(animation.playState === "running" && animation.timeline === document.timeline &&
  animation.effect?.getTiming().iterations !== Infinity)`;

// Runs in the page: whether the element keeps its place over two frames while no finite
// animation or transition moves it or what holds it (a screen sliding in, a dialog opening).
const steadyScript = `
const [element, done] = arguments;
const place = () => JSON.stringify(element.getBoundingClientRect());
const before = place();
requestAnimationFrame(() =>
  requestAnimationFrame(() => {
    const moving = document
      .getAnimations()
      .some((animation) => ${timedAndRunning} && animation.effect?.target?.contains(element));
    done(!moving && place() === before);
  }),
);
`;

/**
 * Waits until the element stands still: WebDriver clicks the middle of where an element was, so
 * a click on a screen that is still sliding in can land beside its target.
 */
export async function steady(driver: WebDriver, element: WebElement, options: WaitOptions = {}): Promise<void> {
  await waitUntil(() => driver.executeAsyncScript<boolean>(steadyScript, element), {
    what: "the element to stand still",
    intervalMs: 0,
    ...options,
  });
}

/** Clicks a visible element of the role and name once it stands still. */
export async function click(driver: WebDriver, role: string, name?: string, options: FindOptions = {}): Promise<void> {
  const element = await byRole(driver, role, name, options);
  await steady(driver, element, options);
  await element.click();
}

/** Picks an option of a drop-down list by its text, as a person choosing from the list would. */
export async function choose(driver: WebDriver, listName: string, optionText: string): Promise<void> {
  const list = await byRole(driver, "combobox", listName);
  await steady(driver, list);
  const option = await list.findElement(By.xpath(`.//option[normalize-space(.)=${xpathLiteral(optionText)}]`));
  // WebDriver selects an option on a click without opening the list's pop-up.
  await option.click();
}

function xpathLiteral(text: string): string {
  if (!text.includes('"')) return `"${text}"`;
  return `concat(${text
    .split('"')
    .map((part) => `"${part}"`)
    .join(`, '"', `)})`;
}

/** Types into an element as a person would, key by key, after emptying it when asked. */
export async function type(element: WebElement, text: string, options: { replace?: boolean } = {}): Promise<void> {
  if (options.replace) await element.clear();
  await element.sendKeys(text);
}

/** Presses keys together (modifiers first) on the focused element, e.g. press(driver, Key.CONTROL, "q"). */
export async function press(driver: WebDriver, ...keys: string[]): Promise<void> {
  let actions = driver.actions();
  for (const key of keys) actions = actions.keyDown(key);
  for (const key of [...keys].reverse()) actions = actions.keyUp(key);
  await actions.perform();
}

/** Waits for the frame to be mounted and its first screen shown. */
export async function frameReady(driver: WebDriver, options: WaitOptions = {}): Promise<void> {
  try {
    await byCss(driver, "#sidebar", { timeoutMs: 30000, ...options });
  } catch (error) {
    throw new Error(`${(error as Error).message}; page: ${await startUpState(driver)}`);
  }
}

/** Opens a path of the page as a fresh page load (the page starts again; the process does not). */
export async function open(driver: WebDriver, path: string): Promise<void> {
  await driver.get(`${pageOrigin}${path}`);
  await frameReady(driver);
}

/** Sets entries of the page's local storage (read by the page at its next load). */
export async function writeStorage(driver: WebDriver, entries: Record<string, string>): Promise<void> {
  await driver.executeScript(
    "for (const [key, value] of Object.entries(arguments[0])) localStorage.setItem(key, value);",
    entries,
  );
}

/** The path the page shows now. */
export async function currentPath(driver: WebDriver): Promise<string> {
  return new URL(await driver.getCurrentUrl()).pathname;
}

/** Waits until the page shows the path (after a redirect, a click on a link...). */
export async function waitForPath(driver: WebDriver, path: string, options: WaitOptions = {}): Promise<void> {
  await waitForValue(
    () => currentPath(driver),
    (shown) => shown === path,
    { what: `the path ${path}`, ...options },
  );
}

// Runs in the page: no element is between the classes of an entering or leaving transition.
const settledScript = `
return !document.querySelector("[class*='-enter-'], [class*='-leave-']") &&
  !document.getAnimations().some((animation) => ${timedAndRunning});
`;

/** Saves what the window shows as build/test/desktop-screenshots/<name>.png and returns the path. */
export async function screenshot(driver: WebDriver, name: string): Promise<string> {
  // A screen fades in when entered: wait for the fade, or the picture shows an empty screen.
  await waitUntil(() => driver.executeScript<boolean>(settledScript), { what: "the screen's fade to end" });
  const folder = join(buildDir, "desktop-screenshots");
  mkdirSync(folder, { recursive: true });
  const file = join(folder, `${name.replace(/[^\w.-]+/g, "-")}.png`);
  writeFileSync(file, Buffer.from(await driver.takeScreenshot(), "base64"));
  return file;
}
