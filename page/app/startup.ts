// The page's start-up: the frame, with the data store and the thumbnail cache starting beside it.
import { createPinia } from "pinia";
import { createApp } from "vue";
import { onCredentialStoreMissing } from "@/data/credential-store";
import { logger } from "@/data/logger";
import { openDataStore, startDataStore } from "@/data/startup";
import { provideHostedEndpoint } from "@/engine/endpoint";
import { hubEndpoint } from "@/service/hub";
import { installLinkOpener } from "@/shell/opener";
import App from "./App.vue";
import { readCountsEarly, takeSetupCounts } from "./early-counts";
import { failureMessage } from "@/toolkit/error-text";
import { createAppRouter } from "./router";
import { rootTarget } from "./router/redirect";
import { useSettingsStore } from "@/toolkit/stores/settings";
import { useToastStore } from "@/toolkit/stores/toast";
import { hideUntilFirstScreen, revealPage } from "./ready";
import { openThumbnailCache } from "@/toolkit/thumbnails";

function showStartFailure(failure: unknown): void {
  const mount = document.getElementById("app");
  if (mount) mount.textContent = `Lumivox could not start: ${failureMessage(failure) ?? "unknown error"}`;
}

export async function startPage(): Promise<void> {
  // The frame mounts while the data store starts (the thumbnail cache, in the web view's own
  // storage, opens beside it); the first navigation, and with it the first screen's data, waits
  // for both.
  const storeReady = Promise.all([startDataStore(), openThumbnailCache()]);
  provideHostedEndpoint(hubEndpoint);
  const app = createApp(App);
  const pinia = createPinia();
  app.use(pinia);
  const settings = useSettingsStore(pinia);
  const toast = useToastStore(pinia);
  onCredentialStoreMissing((text) => toast.warn(text));
  // The counts need only the open database (the default character counts as none), so they go
  // out beside the store's own start-up reads.
  const ready = Promise.all([storeReady, openDataStore().then(() => readCountsEarly(settings.preset))]);
  const router = createAppRouter({
    rootTarget: () => rootTarget(settings.preset, takeSetupCounts),
    navigationFailed(failure) {
      revealPage();
      console.error("[RouterError]", failure);
      toast.error(failureMessage(failure) ?? "An unknown error occurred");
    },
  });
  // A store that failed to start cancels the navigation quietly: the failure is shown below.
  router.beforeEach(() =>
    ready.then(
      () => true,
      () => false,
    ),
  );
  app.use(router);
  app.config.errorHandler = (failure, _instance, info) => logger.error(`[Vue] ${info}`, failure);
  installLinkOpener();
  const mount = document.getElementById("app");
  if (mount) hideUntilFirstScreen(mount);
  app.mount("#app");
  try {
    await ready;
  } catch (failure) {
    app.unmount();
    revealPage();
    showStartFailure(failure);
  }
}
