import { mount } from "@vue/test-utils";
import { defineComponent, h, onErrorCaptured, Suspense, type Component } from "vue";

/**
 * Mounts a screen inside a root that captures failures as the page's root does; an async screen
 * goes inside a Suspense, as the router view puts it.
 */
export function mountInFailureRoot(screen: Component, options: { suspense?: boolean } = {}) {
  const captured: unknown[] = [];
  const Root = defineComponent({
    setup() {
      onErrorCaptured((failure) => {
        captured.push(failure);
        return false;
      });
      return () => (options.suspense ? h(Suspense, null, { default: () => h(screen) }) : h(screen));
    },
  });
  return { wrapper: mount(Root), captured };
}
