// Keeps a chat's message list at its newest message while the user is at the bottom: driven by
// size changes of the list's content and of the scrolling area, never by timers.
import { useEventListener, useResizeObserver } from "@vueuse/core";
import { onMounted, type Ref } from "vue";

/** At most this far from the end counts as the bottom: 100 px and one of rounding. */
export const bottomTolerancePx = 101;

/** `follows` tells whether the list's end is the chat's end, the only end worth keeping to. */
export function useAutoScroll(
  scroller: Ref<HTMLElement | undefined>,
  content: Ref<HTMLElement | undefined>,
  follows: () => boolean,
): { toEnd(): void } {
  let atBottom = true;
  // Where our own jump to the end left the view. Its scroll event arrives a frame later, and
  // content that grew meanwhile (a sent message and its reply's card, a burst of streamed text)
  // must not read as the user scrolling away.
  let endScrollTop: number | undefined;

  const measure = () => {
    const element = scroller.value;
    if (!element || (atBottom && element.scrollTop === endScrollTop)) return;
    atBottom = element.scrollHeight - element.scrollTop - element.clientHeight <= bottomTolerancePx;
  };
  const toEnd = () => {
    const element = scroller.value;
    if (!element) return;
    element.scrollTop = element.scrollHeight;
    endScrollTop = element.scrollTop;
  };
  const follow = () => {
    if (atBottom && follows()) toEnd();
  };

  onMounted(toEnd);
  useEventListener(scroller, "scroll", measure, { passive: true });
  useResizeObserver(() => [scroller.value, content.value], follow);
  return { toEnd };
}
