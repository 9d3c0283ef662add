// The card actions both chat libraries share, with their notifications; each library gives its
// own store calls and its screen's `act`.
import type { Loaded } from "@/toolkit/use-loaded";
import { useToastStore } from "@/toolkit/stores/toast";

export interface ChatStoreCalls {
  duplicate(id: string): Promise<unknown>;
  setArchived(id: string, archived: boolean): Promise<void>;
  remove(id: string): Promise<void>;
}

export function chatCardActions(act: Loaded<unknown>["act"], calls: ChatStoreCalls) {
  const toast = useToastStore();
  return {
    duplicate: act(async (id: string) => {
      await calls.duplicate(id);
      toast.success("Chat duplicated");
    }),
    setArchived: act(async (id: string, archived: boolean) => {
      await calls.setArchived(id, archived);
      toast.success(archived ? "Chat archived" : "Chat unarchived");
    }),
    remove: act(async (id: string) => {
      await calls.remove(id);
      toast.success("Chat deleted");
    }),
  };
}
