// The Hub screen's state: the account and usage read while signed in, their failures as the
// screen words them, refresh and log-out.
import { computed, onMounted, ref, watch, type ComputedRef, type Ref } from "vue";
import { failureMessage } from "@/toolkit/error-text";
import { useToastStore } from "@/toolkit/stores/toast";
import { getAccount, getUsage, type HubAccount, type HubUsage } from "./account";
import { useHubStore } from "./hub-store";

export interface HubAccountView {
  isLoggedIn: ComputedRef<boolean>;
  account: Ref<HubAccount | undefined>;
  usage: Ref<HubUsage | undefined>;
  loading: Ref<boolean>;
  accountFailure: Ref<string>;
  usageFailure: Ref<string>;
  /** The account's name, else the session's, else a general word. */
  heading: ComputedRef<string>;
  email: ComputedRef<string>;
  refresh(): Promise<void>;
  logout(): Promise<void>;
}

export function useHubAccount(): HubAccountView {
  const hub = useHubStore();
  const toast = useToastStore();
  const account = ref<HubAccount>();
  const usage = ref<HubUsage>();
  const loading = ref(false);
  const accountFailure = ref("");
  const usageFailure = ref("");

  const heading = computed(() => account.value?.username || hub.session.data?.user.name || "Connected");
  const email = computed(() => account.value?.email || hub.session.data?.user.email || "");

  async function refresh(): Promise<void> {
    if (!hub.isLoggedIn) return;
    loading.value = true;
    accountFailure.value = "";
    usageFailure.value = "";
    try {
      account.value = await getAccount();
      try {
        usage.value = await getUsage();
      } catch (failure) {
        usage.value = undefined;
        usageFailure.value = failureMessage(failure) ?? "Failed to read Hub usage.";
      }
    } catch (failure) {
      account.value = undefined;
      usage.value = undefined;
      accountFailure.value = failureMessage(failure) ?? "Failed to read Hub account.";
    } finally {
      loading.value = false;
    }
  }

  onMounted(() => void refresh());
  watch(
    () => hub.isLoggedIn,
    (loggedIn) => {
      if (loggedIn) {
        void refresh();
        return;
      }
      account.value = undefined;
      usage.value = undefined;
      accountFailure.value = "";
      usageFailure.value = "";
    },
  );

  async function logout(): Promise<void> {
    const { revocation, signOut } = await hub.logout();
    if (!revocation.ok) toast.error(failureMessage(revocation.failure) ?? "Failed to revoke Hub key.");
    if (!signOut.ok) throw signOut.failure;
    toast.info("Logged out of hub.");
  }

  return {
    isLoggedIn: computed(() => hub.isLoggedIn),
    account,
    usage,
    loading,
    accountFailure,
    usageFailure,
    heading,
    email,
    refresh,
    logout,
  };
}
