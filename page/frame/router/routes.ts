import type { RouteComponent, RouteRecordRaw } from "vue-router";
import GettingStarted from "../screens/getting-started.vue";

declare module "vue-router" {
  interface RouteMeta {
    title?: string;
    back?: boolean;
  }
}

// The first screen of a new library comes with the main module; the others load when entered.
type Screen = RouteComponent | (() => Promise<RouteComponent>);

function route(path: string, name: string, component: Screen, title?: string, back?: boolean): RouteRecordRaw {
  const meta: { title?: string; back?: boolean } = {};
  if (title !== undefined) meta.title = title;
  if (back) meta.back = true;
  return { path, name, component, meta };
}

/** Every route but the root path, in the order of the table. */
export const screenRoutes: RouteRecordRaw[] = [
  route("/intro", "intro", GettingStarted),
  route("/characters", "characters", () => import("@/library/character-list.vue"), "Characters"),
  route("/character/:id", "character", () => import("@/library/character-editor.vue"), "Edit Character", true),
  route("/create-character", "create-character", () => import("@/library/character-editor.vue"), "Create Character", true),
  route("/chats", "chats", () => import("@/library/chat-library.vue"), "Chats"),
  route("/instruct-chats", "instruct-chats", () => import("@/library/instruct-chat-library.vue"), "Instruct"),
  route("/instruct/:id", "instruct-chat", () => import("@/chat/instruct-chat-screen.vue"), undefined, true),
  route("/chat/:id", "chat", () => import("@/chat/chat-screen.vue"), undefined, true),
  route("/edit-chat/:id", "edit-chat", () => import("@/library/chat-edit.vue"), "Edit Chat", true),
  route("/create-chat", "create-chat", () => import("@/library/chat-edit.vue"), "Create Chat", true),
  route("/lore", "lore", () => import("@/library/lore-list.vue"), "Lore"),
  route("/lore/:id", "edit-lore", () => import("@/library/lore-edit.vue"), "Edit Lore", true),
  route("/create-lore", "create-lore", () => import("@/library/lore-edit.vue"), "Create Lore", true),
  route("/templates", "templates", () => import("@/presets/template-list.vue"), "Prompt Templates"),
  route("/create-template", "create-template", () => import("@/presets/template-editor.vue"), "Create Template", true),
  route("/template/:id", "edit-template", () => import("@/presets/template-editor.vue"), "Edit Template", true),
  route("/presets", "presets", () => import("@/presets/preset-list.vue"), "Connection Presets"),
  route("/create-preset", "create-preset", () => import("@/presets/preset-editor.vue"), "Create Preset", true),
  route("/preset/:id", "edit-preset", () => import("@/presets/preset-editor.vue"), "Edit Preset", true),
  route("/summarization", "summarization", () => import("@/presets/summarization-settings.vue"), "Summarization"),
  route("/settings", "settings", () => import("@/transfer/settings-screen.vue"), "Settings"),
  route("/hub", "hub", () => import("@/service/hub-screen.vue"), "Lumivox Hub"),
  route("/hub/login", "hub-login", () => import("@/service/hub-login.vue"), "Hub Login", true),
  route("/feedback", "feedback", () => import("@/service/feedback-screen.vue"), "Feedback"),
  route("/about", "about", () => import("../screens/about.vue"), "About"),
  route("/:pathMatch(.*)*", "not-found", () => import("../screens/not-found.vue"), "Error"),
];
