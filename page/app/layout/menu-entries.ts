import type { Component } from "vue";
import {
  Book,
  Cloud,
  FileText,
  Info,
  MessageSquareText,
  MessagesSquare,
  Minimize2,
  Settings,
  Sparkles,
  SquareChevronRight,
  Unplug,
  Users,
} from "lucide-vue-next";
import { routeName, type RouteName } from "@/toolkit/route-names";

export interface MenuEntry {
  label: string;
  route: RouteName;
  icon: Component;
}

/** Entries above the spacer, then those pushed to the bottom of the side menu. */
export const topEntries: readonly MenuEntry[] = [
  { label: "Chats", route: routeName.chats, icon: MessagesSquare },
  { label: "Characters", route: routeName.characters, icon: Users },
  { label: "Lore", route: routeName.lore, icon: Book },
  { label: "Instruct", route: routeName.instructChats, icon: SquareChevronRight },
  { label: "Prompt Templates", route: routeName.templates, icon: FileText },
  { label: "Connection", route: routeName.presets, icon: Unplug },
  { label: "Summarization", route: routeName.summarization, icon: Minimize2 },
  { label: "Hub", route: routeName.hub, icon: Cloud },
];

export const bottomEntries: readonly MenuEntry[] = [
  { label: "Feedback", route: routeName.feedback, icon: MessageSquareText },
  { label: "Settings", route: routeName.settings, icon: Settings },
  { label: "Getting Started", route: routeName.intro, icon: Sparkles },
  { label: "About", route: routeName.about, icon: Info },
];
