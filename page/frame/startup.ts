// The page's start-up: data store, thumbnail cache, then the frame.
import { createPinia } from "pinia";
import { createApp } from "vue";
import { onCredentialStoreMissing } from "@/data/credential-store";
import { logger } from "@/data/logger";
import { startDataStore } from "@/data/startup";
import { installLinkOpener } from "@/shell/opener";
import App from "./App.vue";
import { readCountsEarly, takeSetupCounts } from "./early-counts";
import { failureMessage } from "./error-text";
import { createAppRouter } from "./router";
import { rootTarget } from "./router/redirect";
import { useSettingsStore } from "./stores/settings";
import { useToastStore } from "./stores/toast";
import { hideUntilFirstScreen, revealPage } from "./ready";
import { openThumbnailCache } from "./thumbnails";

function showStartFailure(failure: unknown): void {
  const mount = document.getElementById("app");
  if (mount) mount.textContent = `Lumivox could not start: ${failureMessage(failure) ?? "unknown error"}`;
}

export async function startPage(): Promise<void> {
  try {
    // The thumbnail cache lives in the web view's own storage: it opens while the data store starts.
    await Promise.all([startDataStore(), openThumbnailCache()]);
  } catch (failure) {
    showStartFailure(failure);
    return;
  }
  const app = createApp(App);
  const pinia = createPinia();
  app.use(pinia);
  const settings = useSettingsStore(pinia);
  const toast = useToastStore(pinia);
  onCredentialStoreMissing((text) => toast.warn(text));
  readCountsEarly(settings.preset);
  app.use(
    createAppRouter({
      rootTarget: () => rootTarget(settings.preset, takeSetupCounts),
      navigationFailed(failure) {
        revealPage();
        console.error("[RouterError]", failure);
        toast.error(failureMessage(failure) ?? "An unknown error occurred");
      },
    }),
  );
  app.config.errorHandler = (failure, _instance, info) => logger.error(`[Vue] ${info}`, failure);
  installLinkOpener();
  const mount = document.getElementById("app");
  if (mount) hideUntilFirstScreen(mount);
  app.mount("#app");
}
