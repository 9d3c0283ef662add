// The search of the library's pickers: options not picked yet whose name contains the search text.
import { computed, type ComputedRef, type Ref } from "vue";

interface Named {
  id: string;
  name: string;
}

export function unpickedOptions<T extends Named>(
  options: () => readonly T[],
  picked: Ref<readonly T[]>,
  search: Ref<string>,
): ComputedRef<T[]> {
  return computed(() => {
    const wanted = search.value.toLowerCase();
    const taken = new Set(picked.value.map((option) => option.id));
    return options().filter((option) => !taken.has(option.id) && option.name.toLowerCase().includes(wanted));
  });
}
