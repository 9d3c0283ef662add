// Liquid rendering for templates, definitions, lore and greetings. These texts come from
// imported files, so the engine may not read files or fetch URLs, and a render is bounded in
// time and memory so that a template cannot hang the page.
import { Liquid, type FS } from "liquidjs";

function refuse(file: string): never {
  throw new Error(`Templates cannot load other files: ${file}`);
}

// `include`, `render` and `layout` look their file up here and find nothing.
const noFiles: FS = {
  exists: async () => false,
  existsSync: () => false,
  readFile: async (file) => refuse(file),
  readFileSync: (file) => refuse(file),
  resolve: (_dir, file) => file,
  contains: async () => false,
  containsSync: () => false,
};

const limits = {
  parseLimit: 10_000_000,
  renderLimit: 2000,
  memoryLimit: 10_000_000,
};

function liquidEngine(): Liquid {
  return new Liquid({ fs: noFiles, root: [], partials: [], layouts: [], relativeReference: false, ...limits });
}

/** Renders with a fresh engine, standard semantics, output unescaped. */
export function renderLiquid(text: string, variables: Record<string, unknown>): string {
  return liquidEngine().parseAndRenderSync(text, variables);
}

/** Fails with the engine's parse error when the text is not sound Liquid; renders nothing. */
export function checkLiquidSyntax(text: string): void {
  liquidEngine().parse(text);
}
