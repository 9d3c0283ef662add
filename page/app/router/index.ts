import { createRouter, createWebHistory, type RouteComponent, type RouteLocationRaw, type Router } from "vue-router";
import { screenRoutes } from "./routes";

// "/" has no screen of its own: its guard always redirects.
const rootScreen: RouteComponent = { render: () => null };

export interface RouterHooks {
  /** Where entering "/" leads. */
  rootTarget: () => Promise<RouteLocationRaw>;
  /** A navigation that failed (a guard, a screen's files). */
  navigationFailed: (failure: unknown) => void;
}

export function createAppRouter(hooks: RouterHooks): Router {
  const router = createRouter({
    history: createWebHistory(),
    routes: [{ path: "/", component: rootScreen, beforeEnter: () => hooks.rootTarget() }, ...screenRoutes],
  });
  router.afterEach((_to, _from, failure) => {
    if (!failure) document.getElementById("main")?.scrollTo(0, 0);
  });
  router.onError((failure) => hooks.navigationFailed(failure));
  return router;
}
