// The colour themes in the real program: each theme's own colours, a theme picked in Settings
// applying at once, and the stored theme painted by later starts.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import themes from "daisyui/theme/object";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import {
  choose,
  endWith,
  Key,
  open,
  press,
  removeFolders,
  screenshot,
  startProgram,
  waitForValue,
  writeStorage,
  type Program,
} from "./kit";

const colours = (program: Program) =>
  program.driver.executeScript<Record<string, string | null>>(`
const root = getComputedStyle(document.documentElement);
return {
  theme: document.documentElement.getAttribute("data-theme"),
  background: getComputedStyle(document.body).backgroundColor,
  text: getComputedStyle(document.body).color,
  msg: root.getPropertyValue("--msg").trim(),
  quote: root.getPropertyValue("--quote").trim(),
  baseContent: root.getPropertyValue("--color-base-content").trim(),
  primary: root.getPropertyValue("--color-primary").trim(),
};`);

// oklch(L% C H) as 8-bit sRGB, the way the web view paints it.
function oklchToRgb(text: string): number[] {
  const [lightness, chroma, hue] = /oklch\(([\d.]+)%\s+([\d.]+)\s+([\d.]+)\)/.exec(text)!.slice(1).map(Number);
  const l = lightness! / 100;
  const a = chroma! * Math.cos((hue! * Math.PI) / 180);
  const b = chroma! * Math.sin((hue! * Math.PI) / 180);
  const cone = [
    l + 0.3963377774 * a + 0.2158037573 * b,
    l - 0.1055613458 * a - 0.0638541728 * b,
    l - 0.0894841775 * a - 1.291485548 * b,
  ].map((value) => value ** 3);
  const linear = [
    4.0767416621 * cone[0]! - 3.3077115913 * cone[1]! + 0.2309699292 * cone[2]!,
    -1.2684380046 * cone[0]! + 2.6097574011 * cone[1]! - 0.3413193965 * cone[2]!,
    -0.0041960863 * cone[0]! - 0.7034186147 * cone[1]! + 1.707614701 * cone[2]!,
  ];
  return linear.map((value) => {
    const clamped = Math.min(1, Math.max(0, value));
    const encoded = clamped <= 0.0031308 ? 12.92 * clamped : 1.055 * clamped ** (1 / 2.4) - 0.055;
    return Math.round(encoded * 255);
  });
}

// The application's own theme is defined in the page's style sheet.
const styleSheet = readFileSync(new URL("../../page/style.css", import.meta.url), "utf8");
const cyberBlock = styleSheet.slice(styleSheet.indexOf('name: "cyber"'));
const cyberColour = (role: string) =>
  oklchToRgb(new RegExp(`--color-${role}:\\s*(oklch\\([^)]*\\))`).exec(cyberBlock)![1]!);
const draculaColour = (role: string) => oklchToRgb(themes.dracula[`--color-${role}` as keyof typeof themes.dracula]);

// Where the window shows the side menu (left of its entries, between its two lists) and the page
// background (the empty right end of the top bar).
const samples = [
  { what: "side menu", role: "base-200", at: (width: number, height: number) => [3, Math.round(height / 2)] },
  { what: "page background", role: "base-100", at: (width: number) => [width - 3, 3] },
];

const near = (left: number[], right: number[]) => left.every((value, index) => Math.abs(value - right[index]!) <= 2);

/** What the window paints at each sample point, as 8-bit RGB. */
async function painted(program: Program, name: string) {
  const file = await screenshot(program.driver, name);
  const [width, height] = execFileSync("identify", ["-format", "%w %h", file]).toString().split(" ").map(Number);
  return samples.map(({ what, role, at }) => {
    const [x, y] = at(width!, height!);
    const rgb = [...execFileSync("convert", [file, "-crop", `1x1+${x}+${y}`, "+repage", "-depth", "8", "rgb:-"])];
    return { what, role, rgb };
  });
}

describe("each colour theme", () => {
  let program: Program;
  beforeAll(async () => {
    program = await startProgram({ path: "/about" });
  });
  afterAll(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
  });

  const shownWith = async (theme: string) => {
    await writeStorage(program.driver, { settings: JSON.stringify({ theme }) });
    await open(program.driver, "/about");
    // The stored settings are read once the page has loaded.
    return waitForValue(
      () => colours(program),
      (shown) => shown.theme === theme,
      { what: `the ${theme} theme` },
    );
  };

  it("starts in cyber with colours of its own", async () => {
    expect(await colours(program)).toMatchObject({
      theme: "cyber",
      msg: "#fff",
      quote: "oklch(79% .17 70)",
      primary: "oklch(45.17% .0852 261.91)",
    });
  });

  it.each([["dark"], ["forest"], ["dracula"], ["winter"], ["pastel"]])("%s has colours of its own", async (theme) => {
    const shown = await shownWith(theme);
    const cyber = await shownWith("cyber");
    expect(shown.theme).toBe(theme);
    expect(shown.primary).not.toBe(cyber.primary);
  });

  it("shows cyber for a stored theme that no theme defines", async () => {
    const unknown = await shownWith("no-such-theme");
    const cyber = await shownWith("cyber");
    expect(unknown.theme).toBe("no-such-theme");
    expect({ ...unknown, theme: "cyber" }).toEqual(cyber);
  });
});

describe("the colour theme", () => {
  const started: Program[] = [];
  afterEach(async () => {
    for (const program of started) await program.stop();
    if (started[0]) removeFolders(started[0].folders);
    started.length = 0;
  });

  it("changes live from Settings, is stored, and is the one painted by each later start", async () => {
    for (const { role } of samples) expect(near(draculaColour(role), cyberColour(role)), role).toBe(false);
    const first = await startProgram();
    started.push(first);
    const cyber = await colours(first);
    expect(cyber.theme).toBe("cyber");
    for (const { what, role, rgb } of await painted(first, "theme-no-stored-theme"))
      expect(near(rgb, cyberColour(role)), `the ${what} shows cyber's ${role}: ${rgb}`).toBe(true);

    await open(first.driver, "/settings");
    await choose(first.driver, "Theme", "winter");
    const winter = await waitForValue(
      () => colours(first),
      (shown) => shown.theme === "winter",
      { what: "the winter theme" },
    );
    expect(winter.background).not.toBe(cyber.background);
    expect(winter).toMatchObject({ msg: "#000", quote: "oklch(79% .17 70.66)" });

    await choose(first.driver, "Theme", "dracula");
    const dracula = await waitForValue(
      () => colours(first),
      (shown) => shown.theme === "dracula",
      { what: "the dracula theme" },
    );
    expect(dracula.background).not.toBe(cyber.background);
    expect(dracula.msg).toBe(dracula.baseContent);
    expect(dracula.quote).toBe(dracula.primary);
    expect(
      JSON.parse(await first.driver.executeScript<string>("return localStorage.getItem('settings')")),
    ).toMatchObject({ theme: "dracula" });
    expect(await endWith(first, () => press(first.driver, Key.CONTROL, "q"))).toBe(0);

    for (const start of [1, 2]) {
      const again = await startProgram({ folders: first.folders });
      started.push(again);
      expect(await colours(again)).toEqual(dracula);
      for (const { what, role, rgb } of await painted(again, `theme-dracula-start-${start}`))
        expect(
          near(rgb, draculaColour(role)) && !near(rgb, cyberColour(role)),
          `the ${what} shows dracula's ${role}: ${rgb}`,
        ).toBe(true);
      expect(await endWith(again, () => press(again.driver, Key.CONTROL, "q"))).toBe(0);
    }
  });
});
