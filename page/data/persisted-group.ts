// A settings group kept in local storage under its id: read once on first use (reading never
// writes), rewritten as a whole after every burst of changes. Stored fields the group does not
// know are kept and written back; a broken stored value is ignored.
import { reactive, watch } from "vue";

function storage(): Storage | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

function readStored(id: string): Record<string, unknown> {
  try {
    const text = storage()?.getItem(id);
    if (!text) return {};
    const value: unknown = JSON.parse(text);
    return typeof value === "object" && value !== null && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : {};
  } catch {
    return {};
  }
}

function write(id: string, group: object): void {
  try {
    storage()?.setItem(id, JSON.stringify(group));
  } catch {
    // Storage full or unavailable: the values in the page stay.
  }
}

/**
 * The group's fields over their defaults, in the defaults' order followed by unknown stored
 * fields. Unset fields (undefined) are left out of what is written.
 */
export function persistedGroup<T extends object>(id: string, defaults: T): T & Record<string, unknown> {
  const group = reactive({ ...defaults, ...readStored(id) }) as T & Record<string, unknown>;
  watch(group, () => write(id, group), { deep: true });
  return group;
}
