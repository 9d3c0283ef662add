// The `hub` store: the session as the authentication client keeps it, and log-out.
import { defineStore } from "pinia";
import { computed, toRef } from "vue";
import { sessionState, startSessionUpkeep } from "./auth-client";
import { logoutHub } from "./logout";

export const useHubStore = defineStore("hub", () => {
  startSessionUpkeep();
  const isLoggedIn = computed(() => Boolean(sessionState.data?.user));
  return { session: toRef(() => sessionState), isLoggedIn, logout: logoutHub };
});
