// The service's addresses, read once per run from the host (they never change while it runs).
import { getServiceSettings, type ServiceSettings } from "@/shell/service-settings";

let settings: Promise<ServiceSettings> | undefined;

export function serviceSettings(): Promise<ServiceSettings> {
  settings ??= getServiceSettings().catch((failure: unknown) => {
    settings = undefined;
    throw failure;
  });
  return settings;
}

export async function serviceBaseUrl(): Promise<string> {
  return (await serviceSettings()).serviceBaseUrl;
}

/** `base` without one trailing "/", followed by `path` (which begins with "/"). */
export function joinServiceUrl(base: string, path: string): string {
  return (base.endsWith("/") ? base.slice(0, -1) : base) + path;
}

export async function serviceUrl(path: string): Promise<string> {
  return joinServiceUrl(await serviceBaseUrl(), path);
}
