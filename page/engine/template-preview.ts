// A template rendered with fixed sample data, in the forms the engine builds for a real chat.
import { renderLiquid } from "./liquid";
import { templateVariables, type TemplateVariables } from "./prompt";
import { RenderBudget } from "./render-budget";

const alice = { id: "sample-alice", name: "Alice", definition: "A character named Alice." };
const bob = { id: "sample-bob", name: "Bob", definition: "A character named Bob." };

function message(characterId: string, content: string) {
  return { id: `${characterId}-message`, characterId, content, reasoning: "", activeIndex: 0, alternatives: [] };
}

export function previewVariables(budget: RenderBudget): Promise<TemplateVariables> {
  return templateVariables(
    {
      characters: [alice, bob],
      userCharacter: { name: "User" },
      characterMap: new Map([alice, bob].map((character) => [character.id, character])),
      loreBooks: [
        {
          name: "Example Lorebook",
          entries: [{ id: "sample-entry", name: "Example Entry", content: "This would be the text for a lore entry." }],
        },
      ],
      chat: {
        messages: [
          message(alice.id, "Hi Bob! How was your day?"),
          message(bob.id, "Hey Alice! It was good, thanks for asking. How about yours?"),
        ],
        lore: [],
        instruction: "Alice and Bob have a friendly conversation about their day.",
      },
      summariesEnabled: false,
    },
    budget,
  );
}

/** The template rendered with the sample; fails with the engine's parse or render error. */
export async function previewTemplate(template: string): Promise<string> {
  const budget = new RenderBudget("The template");
  return renderLiquid(template, { ...(await previewVariables(budget)) }, budget);
}
