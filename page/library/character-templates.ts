import type { NewCharacter } from "@/data/records";
import { checkLiquidSyntax } from "@/engine/liquid";

function parsed(text: string, message: string): void {
  try {
    checkLiquidSyntax(text);
  } catch (cause) {
    throw new Error(message, { cause });
  }
}

/** Refuses a character whose definition or a greeting is not sound Liquid, before anything is written. */
export function checkCharacterTemplates(character: Pick<NewCharacter, "definition" | "greetings">): void {
  parsed(character.definition, "Definition contains a templating error");
  character.greetings.forEach((greeting, index) =>
    parsed(greeting, `Greeting ${index + 1} contains a templating error`),
  );
}
