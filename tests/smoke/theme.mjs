#!/usr/bin/env node
// The stored theme of the real program under Xvfb: the probe page (same page origin, same folders)
// stores the `settings` group with the dracula theme; the real program, started twice, paints its
// side menu and page background in dracula's colours, not cyber's. In folders without a stored
// theme the same points show cyber.
//   tests/smoke/theme.mjs <build folder>
import { spawn, execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import themes from "daisyui/theme/object";
import { checklist } from "./support.mjs";

const buildDir = resolve(process.argv[2] ?? "build/test");
const theme = "dracula";

const { check, freshFolders, finish } = checklist("theme");
const freshEnv = () => freshFolders().env;

// oklch(L% C H) as 8-bit sRGB, the way a browser paints it.
function oklchToRgb(text) {
  const [, lightness, chroma, hue] = /oklch\(([\d.]+)%\s+([\d.]+)\s+([\d.]+)\)/.exec(text).map(Number);
  const l = lightness / 100;
  const a = chroma * Math.cos((hue * Math.PI) / 180);
  const b = chroma * Math.sin((hue * Math.PI) / 180);
  const cone = [
    l + 0.3963377774 * a + 0.2158037573 * b,
    l - 0.1055613458 * a - 0.0638541728 * b,
    l - 0.0894841775 * a - 1.291485548 * b,
  ].map((value) => value ** 3);
  const linear = [
    4.0767416621 * cone[0] - 3.3077115913 * cone[1] + 0.2309699292 * cone[2],
    -1.2684380046 * cone[0] + 2.6097574011 * cone[1] - 0.3413193965 * cone[2],
    -0.0041960863 * cone[0] - 0.7034186147 * cone[1] + 1.707614701 * cone[2],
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
const cyberColour = (role) => new RegExp(`--color-${role}:\\s*(oklch\\([^)]*\\))`).exec(cyberBlock)[1];

const samples = [
  // The side menu left of its entries, between its two lists; the empty right end of the top bar.
  { what: "side menu", role: "base-200", at: (width, height) => [3, Math.round(height / 2)] },
  { what: "page background", role: "base-100", at: (width) => [width - 3, 3] },
].map((sample) => ({
  ...sample,
  expected: oklchToRgb(themes[theme][`--color-${sample.role}`]),
  cyber: oklchToRgb(cyberColour(sample.role)),
}));

const near = (left, right) => left.every((value, index) => Math.abs(value - right[index]) <= 2);
for (const sample of samples)
  check(
    !near(sample.expected, sample.cyber),
    `${theme} and cyber differ in ${sample.role} (${sample.expected} vs ${sample.cyber})`,
  );

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

function start(env, program, args) {
  const child = spawn(join(buildDir, program), args, { env, stdio: ["ignore", "pipe", "pipe"] });
  const run = { output: "", child };
  child.stdout.on("data", (chunk) => (run.output += chunk));
  child.stderr.on("data", (chunk) => (run.output += chunk));
  const timer = setTimeout(() => child.kill("SIGKILL"), 60000);
  run.exit = new Promise((done) =>
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      done(code ?? signal);
    }),
  );
  return run;
}

function pixel(file, [x, y]) {
  return [...execFileSync("convert", [file, "-crop", `1x1+${x}+${y}`, "+repage", "-depth", "8", "rgb:-"])];
}

// Starts the real program, photographs its window once the first screen shows, and ends it.
async function photograph(env, name) {
  const real = start(env, "lumivox", []);
  for (const end = Date.now() + 30000; Date.now() < end && !real.output.includes("First screen shown");)
    await sleep(50);
  check(real.output.includes("First screen shown"), `${name}: the real program shows its first screen`);
  // The screen change fades for 2 × 150 ms.
  await sleep(1000);
  const [id] = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Lumivox$"])
    .toString()
    .trim()
    .split("\n");
  const screenshot = join(buildDir, `smoke-theme-${name.replaceAll(" ", "-")}.png`);
  execFileSync("import", ["-window", id, screenshot]);
  real.child.kill("SIGTERM");
  await real.exit;
  const [width, height] = execFileSync("identify", ["-format", "%w %h", screenshot]).toString().split(" ").map(Number);
  return samples.map((sample) => {
    const point = sample.at(width, height);
    return { ...sample, point, shown: pixel(screenshot, point), screenshot };
  });
}

const env = freshEnv();
const probe = start(env, "lumivox-smoke", [`lumivox://probe/set-theme-${theme}`]);
const probeCode = await probe.exit;
check(
  probeCode === 0 && probe.output.includes(`probe-settings {"theme":"${theme}"}`),
  `the probe stores the ${theme} theme and closes (status ${probeCode})`,
);

for (const name of ["start 1", "start 2"])
  for (const { what, role, point, shown, expected, cyber, screenshot } of await photograph(env, name))
    check(
      near(shown, expected) && !near(shown, cyber),
      `${name}: the ${what} at ${point} shows ${theme}'s ${role} (${shown}, expected ${expected}, cyber ${cyber}; ${screenshot})`,
    );

for (const { what, role, point, shown, cyber, screenshot } of await photograph(freshEnv(), "no stored theme"))
  check(
    near(shown, cyber),
    `no stored theme: the ${what} at ${point} shows cyber's ${role} (${shown}, expected ${cyber}; ${screenshot})`,
  );

finish();
