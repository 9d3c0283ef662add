// Liquid texts come from imported files: any text renders within the engine's limits or fails with
// the engine's own error, and never reaches a file.
import fc from "fast-check";
import { LiquidError } from "liquidjs";
import { describe, expect, it } from "vitest";
import { anyText, propertyTimeout, runs, thrownBy } from "@/testing/property";
import { checkLiquidSyntax, renderLiquid } from "./liquid";
import { RenderBudget } from "./render-budget";

// Pieces of templates, sound and broken, that texts are built from.
const piece = fc.oneof(
  anyText(8),
  fc.constantFrom(
    "{{ char }}",
    "{{ user | upcase | append: user }}",
    "{{ x.y[0] | default: 'z' | size }}",
    "{% assign s = 'ab' %}",
    "{% assign s = s | append: s %}",
    "{{ s }}",
    "{% for i in (1..100000) %}",
    "{% for i in (1..40) %}",
    "{% endfor %}",
    "{% if user == 'a' %}",
    "{% else %}",
    "{% endif %}",
    "{% capture c %}",
    "{% endcapture %}",
    "{% raw %}",
    "{% endraw %}",
    "{% include 'x' %}",
    "{% render '/etc/passwd' %}",
    "{% layout 'http://127.0.0.1:1/' %}",
    "{% cycle 'a', 'b' %}",
    "{% increment n %}",
    "{% liquid assign t = 1 %}",
    "{{",
    "}}",
    "{%",
    "%}",
    "{%-",
    "-}}",
    "| split: '' | join: s",
  ),
);
const template = fc.array(piece, { maxLength: 12 }).map((pieces) => pieces.join(""));
const variables = fc.record({ char: anyText(), user: anyText(), x: fc.jsonValue({ maxDepth: 2 }) });

describe("Liquid rendering of outside texts", () => {
  it(
    "renders any text within the engine's limits, or fails with the engine's own error",
    async () => {
      await fc.assert(
        fc.asyncProperty(template, variables, async (text, values) => {
          let output: string | undefined;
          const failure = await thrownBy(async () => {
            output = await renderLiquid(text, values, new RenderBudget("The template"));
          });
          if (failure !== undefined) {
            const ownError = failure instanceof LiquidError || String(failure).startsWith("Error: The template ");
            expect(ownError, String(failure)).toBe(true);
            expect(await thrownBy(() => checkLiquidSyntax(text))).toSatisfy(
              (syntax) => syntax === undefined || syntax instanceof LiquidError,
            );
            return;
          }
          expect(typeof output).toBe("string");
          expect(output!.length).toBeLessThanOrEqual(20_000_000);
        }),
        runs(300),
      );
    },
    propertyTimeout(30_000),
  );
});
