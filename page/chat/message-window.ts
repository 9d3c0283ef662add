// Which messages of a chat are rendered: the newest ones, and more as the user scrolls up or a
// find match lies further back. A long chat then opens with a few cards instead of thousands.
import { computed, nextTick, onBeforeUnmount, onMounted, ref, type Ref } from "vue";

export const windowStep = 40;
/** Within this distance of the top, older messages are added. */
const nearTopPx = 600;

export function useMessageWindow<T>(messages: () => readonly T[], scroller: Ref<HTMLElement | undefined>) {
  const start = ref(Math.max(0, messages().length - windowStep));
  const first = computed(() => Math.min(start.value, Math.max(0, messages().length - windowStep)));
  const shown = computed(() => messages().slice(first.value));

  // Older messages go in above the view; the view keeps its distance from the end.
  const showFrom = async (position: number) => {
    const element = scroller.value;
    if (position >= first.value) return;
    const fromEnd = element ? element.scrollHeight - element.scrollTop : 0;
    start.value = Math.max(0, position);
    await nextTick();
    if (element) element.scrollTop = element.scrollHeight - fromEnd;
  };
  const onScroll = () => {
    const element = scroller.value;
    if (element && element.scrollTop < nearTopPx && first.value > 0) void showFrom(first.value - windowStep);
  };
  onMounted(() => scroller.value?.addEventListener("scroll", onScroll, { passive: true }));
  onBeforeUnmount(() => scroller.value?.removeEventListener("scroll", onScroll));

  return { first, shown, showFrom };
}
