// The record editors' shape: the record loaded on the loading pattern (a blank one on the create
// route), edited as a working copy, saved with the editor's own text, then its list is shown.
import { reactive } from "vue";
import { useRoute, useRouter } from "vue-router";
import type { RouteName } from "./route-names";
import { useToastStore } from "./stores/toast";
import { useLoaded } from "./use-loaded";

export interface EditorOptions<T extends object> {
  /** The route that edits the stored record of its `id`; any other route creates one. */
  editRoute: RouteName;
  blank(): T;
  get(id: string): Promise<T>;
  /** Creates the record without an id, updates it with one. */
  store(id: string | undefined, record: T): Promise<unknown>;
  /** The toast after a save; none when it answers undefined. */
  savedText(id: string | undefined): string | undefined;
  list: RouteName;
}

export interface Editor<T extends object> {
  id: string | undefined;
  working: T;
  save(): Promise<void>;
}

export async function useEditor<T extends object>(options: EditorOptions<T>): Promise<Editor<T>> {
  const route = useRoute();
  const router = useRouter();
  const toast = useToastStore();
  const id = route.name === options.editRoute ? String(route.params.id) : undefined;
  const { data: stored } = await useLoaded(async () => (id === undefined ? options.blank() : options.get(id)));
  const working = reactive({ ...stored.value }) as T;

  async function save(): Promise<void> {
    await options.store(id, working);
    const text = options.savedText(id);
    if (text !== undefined) toast.success(text);
    await router.push({ name: options.list });
  }

  return { id, working, save };
}
