// The opening messages of a new role-play chat: each chosen character's first greeting, its
// further greetings as the other versions, rendered once so the chat stores plain text.
import { logger } from "@/data/logger";
import { randomId } from "@/data/random-id";
import type { Character, ChatMessage } from "@/data/records";
import { renderLiquid } from "./liquid";
import { RenderBudget } from "./render-budget";

export type GreetingCharacter = Pick<Character, "id" | "name" | "greetings">;

async function greetingMessage(
  character: GreetingCharacter,
  userName: string | undefined,
  budget: RenderBudget,
): Promise<ChatMessage | undefined> {
  const [first, ...rest] = character.greetings;
  if (first === undefined || first === "") return undefined;
  const variables = { char: character.name, user: userName };
  try {
    const content = await renderLiquid(first, variables, budget);
    const alternatives = [];
    for (const greeting of rest) {
      alternatives.push({ content: await renderLiquid(greeting, variables, budget), reasoning: "" });
    }
    return { id: randomId(), characterId: character.id, content, reasoning: "", activeIndex: 0, alternatives };
  } catch (error) {
    // An imported character with broken Liquid: the chat opens without its greeting.
    logger.warn(`Greeting of ${character.name} could not be rendered:`, error);
    return undefined;
  }
}

/** The new chat's first messages, in the order in which the characters were chosen; one render budget for all. */
export async function buildGreetingMessages(
  chosen: readonly GreetingCharacter[],
  userCharacterId: string | null | undefined,
): Promise<ChatMessage[]> {
  const userName = chosen.find((character) => character.id === userCharacterId)?.name;
  const budget = new RenderBudget("The greetings");
  const messages = [];
  for (const character of chosen) {
    const message = await greetingMessage(character, userName, budget);
    if (message) messages.push(message);
  }
  return messages;
}
