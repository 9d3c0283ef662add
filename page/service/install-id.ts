// The installation id: made once per installation, kept in the `install-id` group, sent with key
// requests and feedback.
import { defineStore } from "pinia";
import { toRef } from "vue";
import { randomId } from "@/data/random-id";
import { persistedGroup } from "@/data/persisted-group";

export const useInstallIdStore = defineStore("install-id", () => {
  const group = persistedGroup<{ id: string }>("install-id", { id: "" });
  function initialize(): void {
    if (!group.id) group.id = randomId();
  }
  return { id: toRef(group, "id"), initialize };
});

export async function getInstallId(): Promise<string> {
  const group = useInstallIdStore();
  group.initialize();
  return group.id;
}
