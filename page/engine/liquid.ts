// Liquid rendering for templates, definitions, lore and greetings. These texts come from
// imported files, so the engine may not read files or fetch URLs, and a render is bounded in
// time and memory so that a template cannot hang the page.
import { assert, Liquid, toValue, type Context, type Emitter, type FS, type Template } from "liquidjs";
import type { RenderBudget } from "./render-budget";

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
  memoryLimit: 10_000_000,
};
// liquidjs would count the breaks in which the page runs as render time: this limit is kept here.
const renderLimit = 2000;

// Nodes rendered between two checks of the budget, for long runs of tags outside any block.
const piece = 64;

function liquidEngine(): Liquid {
  return new Liquid({ fs: noFiles, root: [], partials: [], layouts: [], relativeReference: false, ...limits });
}

// liquidjs's plain output, with every written character counted against the budget.
function stringify(value: unknown): string {
  const plain: unknown = toValue(value);
  if (typeof plain === "string") return plain;
  if (plain === null || plain === undefined) return "";
  if (Array.isArray(plain)) return plain.map(stringify).join("");
  return String(plain);
}

class CountingEmitter implements Emitter {
  buffer = "";
  constructor(private readonly budget: RenderBudget) {}
  write(html: unknown): void {
    const text = stringify(html);
    this.budget.produce(text.length);
    this.buffer += text;
  }
}

// Every block body and loop round goes through the renderer: there the limits are checked and
// the main thread handed back when a slice is over.
function budgetedEngine(budget: RenderBudget): Liquid {
  const engine = liquidEngine();
  const renderer = engine.renderer;
  const plain = renderer.renderTemplates.bind(renderer);
  const started = budget.worked;
  renderer.renderTemplates = function* (templates: Template[], ctx: Context, given?: Emitter) {
    const emitter = given ?? new CountingEmitter(budget);
    let start = 0;
    do {
      const pause = budget.checkpoint();
      assert(budget.worked - started <= renderLimit, "template render limit exceeded");
      if (pause) yield pause;
      yield* plain(templates.length > piece ? templates.slice(start, start + piece) : templates, ctx, emitter);
      start += piece;
    } while (start < templates.length && !ctx.breakCalled && !ctx.continueCalled);
    return emitter.buffer;
  };
  return engine;
}

/** Renders with a fresh engine, standard semantics, output unescaped, within `budget`. */
export async function renderLiquid(
  text: string,
  variables: Record<string, unknown>,
  budget: RenderBudget,
): Promise<string> {
  await budget.checkpoint();
  try {
    return await budgetedEngine(budget).parseAndRender(text, variables);
  } catch (error) {
    throw budget.failure(error);
  }
}

/** Fails with the engine's parse error when the text is not sound Liquid; renders nothing. */
export function checkLiquidSyntax(text: string): void {
  liquidEngine().parse(text);
}
