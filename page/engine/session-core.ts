// The state one role-play session shares with its operations.
import type { Character, Chat, GenerationPreset, LoreBook } from "@/data/records";
import { chatLog, renderPrompt, type PromptSources, type PromptTemplate } from "./prompt";
import { RenderBudget } from "./render-budget";
import type { SessionSettings } from "./session-settings";

export type LoadedCharacter = Omit<Character, "avatar">;

export interface SessionState {
  chat: Chat;
  characterMap: Map<string, LoadedCharacter>;
  pendingMessage: boolean;
  pendingPick: boolean;
}

export interface SessionCore {
  /** The observable part, changed in place. */
  state: SessionState;
  /** Loaded characters in ascending order of id. */
  characters: LoadedCharacter[];
  userCharacter: Character;
  loreBooks: LoreBook[];
  preset: GenerationPreset;
  settings: SessionSettings;
  /** The stop handle current at this moment. */
  stopSignal(): AbortSignal;
  saveChat(): Promise<void>;
  /** Writes one message, with the chat's token count: far cheaper than the whole chat. */
  saveMessage(id: string): Promise<void>;
}

function promptSources(core: SessionCore): PromptSources {
  return {
    characters: core.characters,
    userCharacter: core.userCharacter,
    characterMap: core.state.characterMap,
    loreBooks: core.loreBooks,
    chat: core.state.chat,
    summariesEnabled: core.settings.summarization.enabled === true,
  };
}

/** The chat's rendered prompt, within one render budget; `stop` ends the rendering. */
export function buildPrompt(core: SessionCore, template: PromptTemplate, stop: AbortSignal): Promise<string> {
  return renderPrompt(template, promptSources(core), new RenderBudget("The prompt's templates", stop));
}

/** Makes the chat log that the next prompt starts from: a send then adds only its own lines. */
export function prepareChatLog(core: SessionCore): void {
  chatLog(promptSources(core));
}
