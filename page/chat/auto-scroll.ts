// Keeps a chat's message list at its newest message while the user is at the bottom: driven by
// size changes of the list's content and of the scrolling area, never by timers.
import { onBeforeUnmount, onMounted, type Ref } from "vue";

/** At most this far from the end counts as the bottom: 100 px and one of rounding. */
export const bottomTolerancePx = 101;

/** `follows` tells whether the list's end is the chat's end, the only end worth keeping to. */
export function useAutoScroll(
  scroller: Ref<HTMLElement | undefined>,
  content: Ref<HTMLElement | undefined>,
  follows: () => boolean = () => true,
): { toEnd(): void } {
  let atBottom = true;
  let observer: ResizeObserver | undefined;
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

  onMounted(() => {
    toEnd();
    measure();
    scroller.value?.addEventListener("scroll", measure, { passive: true });
    observer = new ResizeObserver(follow);
    if (scroller.value) observer.observe(scroller.value);
    if (content.value) observer.observe(content.value);
  });
  onBeforeUnmount(() => {
    scroller.value?.removeEventListener("scroll", measure);
    observer?.disconnect();
  });
  return { toEnd };
}
