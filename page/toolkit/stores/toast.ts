import { defineStore } from "pinia";
import { reactive } from "vue";

export type ToastType = "alert-info" | "alert-success" | "alert-warning" | "alert-error";

export interface ToastEntry {
  message: string;
  type: ToastType;
}

const defaultDurationMs = 3000;

export const useToastStore = defineStore("toast", () => {
  const toasts = reactive(new Map<number, ToastEntry>());

  function show(type: ToastType, message: string, duration: number) {
    let key = Math.random();
    while (toasts.has(key)) key = Math.random();
    toasts.set(key, { message, type });
    setTimeout(() => toasts.delete(key), duration);
  }

  return {
    toasts,
    info: (message: string, duration = defaultDurationMs) => show("alert-info", message, duration),
    success: (message: string, duration = defaultDurationMs) => show("alert-success", message, duration),
    warn: (message: string, duration = defaultDurationMs) => show("alert-warning", message, duration),
    error: (message: string, duration = defaultDurationMs) => show("alert-error", message, duration),
  };
});
