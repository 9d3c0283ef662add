import type { RouteComponent, RouteRecordRaw } from "vue-router";
import GettingStarted from "../screens/getting-started.vue";
import { routeName, type RouteName } from "@/toolkit/route-names";

declare module "vue-router" {
  interface RouteMeta {
    title?: string;
    back?: boolean;
  }
}

// The first screen of a new library comes with the main module; the others load when entered.
type Screen = RouteComponent | (() => Promise<RouteComponent>);

function route(path: string, name: RouteName, component: Screen, title?: string, back?: boolean): RouteRecordRaw {
  const meta: { title?: string; back?: boolean } = {};
  if (title !== undefined) meta.title = title;
  if (back) meta.back = true;
  return { path, name, component, meta };
}

/** Every route but the root path, in the order of the table. */
export const screenRoutes: RouteRecordRaw[] = [
  route("/intro", routeName.intro, GettingStarted),
  route("/characters", routeName.characters, () => import("@/library/character-list.vue"), "Characters"),
  route("/character/:id", routeName.character, () => import("@/library/character-editor.vue"), "Edit Character", true),
  route(
    "/create-character",
    routeName.createCharacter,
    () => import("@/library/character-editor.vue"),
    "Create Character",
    true,
  ),
  route("/chats", routeName.chats, () => import("@/library/chat-library.vue"), "Chats"),
  route("/instruct-chats", routeName.instructChats, () => import("@/library/instruct-chat-library.vue"), "Instruct"),
  route("/instruct/:id", routeName.instructChat, () => import("@/chat/instruct-chat-screen.vue"), undefined, true),
  route("/chat/:id", routeName.chat, () => import("@/chat/chat-screen.vue"), undefined, true),
  route("/edit-chat/:id", routeName.editChat, () => import("@/library/chat-edit.vue"), "Edit Chat", true),
  route("/create-chat", routeName.createChat, () => import("@/library/chat-edit.vue"), "Create Chat", true),
  route("/lore", routeName.lore, () => import("@/library/lore-list.vue"), "Lore"),
  route("/lore/:id", routeName.editLore, () => import("@/library/lore-edit.vue"), "Edit Lore", true),
  route("/create-lore", routeName.createLore, () => import("@/library/lore-edit.vue"), "Create Lore", true),
  route("/templates", routeName.templates, () => import("@/presets/template-list.vue"), "Prompt Templates"),
  route(
    "/create-template",
    routeName.createTemplate,
    () => import("@/presets/template-editor.vue"),
    "Create Template",
    true,
  ),
  route("/template/:id", routeName.editTemplate, () => import("@/presets/template-editor.vue"), "Edit Template", true),
  route("/presets", routeName.presets, () => import("@/presets/preset-list.vue"), "Connection Presets"),
  route("/create-preset", routeName.createPreset, () => import("@/presets/preset-editor.vue"), "Create Preset", true),
  route("/preset/:id", routeName.editPreset, () => import("@/presets/preset-editor.vue"), "Edit Preset", true),
  route(
    "/summarization",
    routeName.summarization,
    () => import("@/presets/summarization-settings.vue"),
    "Summarization",
  ),
  route("/settings", routeName.settings, () => import("@/transfer/settings-screen.vue"), "Settings"),
  route("/hub", routeName.hub, () => import("@/service/hub-screen.vue"), "Lumivox Hub"),
  route("/hub/login", routeName.hubLogin, () => import("@/service/hub-login.vue"), "Hub Login", true),
  route("/feedback", routeName.feedback, () => import("@/service/feedback-screen.vue"), "Feedback"),
  route("/about", routeName.about, () => import("../screens/about.vue"), "About"),
  route("/:pathMatch(.*)*", routeName.notFound, () => import("../screens/not-found.vue"), "Error"),
];
