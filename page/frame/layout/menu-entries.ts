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

export interface MenuEntry {
  label: string;
  route: string;
  icon: Component;
}

/** Entries above the spacer, then those pushed to the bottom of the side menu. */
export const topEntries: readonly MenuEntry[] = [
  { label: "Chats", route: "chats", icon: MessagesSquare },
  { label: "Characters", route: "characters", icon: Users },
  { label: "Lore", route: "lore", icon: Book },
  { label: "Instruct", route: "instruct-chats", icon: SquareChevronRight },
  { label: "Prompt Templates", route: "templates", icon: FileText },
  { label: "Connection", route: "presets", icon: Unplug },
  { label: "Summarization", route: "summarization", icon: Minimize2 },
  { label: "Hub", route: "hub", icon: Cloud },
];

export const bottomEntries: readonly MenuEntry[] = [
  { label: "Feedback", route: "feedback", icon: MessageSquareText },
  { label: "Settings", route: "settings", icon: Settings },
  { label: "Getting Started", route: "intro", icon: Sparkles },
  { label: "About", route: "about", icon: Info },
];
