// How the Hub screen words and colours what it read.
import type { HubAccount } from "./account";

/** The usage with exactly two decimals and a percent sign. */
export function usageText(percent: number): string {
  return `${percent.toFixed(2)}%`;
}

/** The bar's fill, limited to the bar. */
export function usageFill(percent: number): number {
  return Math.min(100, Math.max(0, percent));
}

export function usageColour(percent: number): "bg-error" | "bg-warning" | "bg-primary" {
  if (percent >= 90) return "bg-error";
  if (percent >= 70) return "bg-warning";
  return "bg-primary";
}

export function planLabel(account: HubAccount | undefined): string {
  const tier = account?.inferencePlan.tier ?? "free";
  return tier.charAt(0).toUpperCase() + tier.slice(1);
}

/** The account's creation date in the user's locale (month abbreviated), or "Unknown". */
export function memberSince(account: HubAccount | undefined, locale?: string): string {
  if (!account) return "Unknown";
  const date = new Date(account.createdAt);
  if (Number.isNaN(date.getTime())) return "Unknown";
  return date.toLocaleDateString(locale, { month: "short", day: "numeric", year: "numeric" });
}
