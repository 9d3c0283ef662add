// Opening addresses in the system's default program, and the page-wide rule that sends qualifying
// link clicks there instead of navigating the web view.
import { invoke } from "./bridge";

/** Opens an http(s), mailto or tel address outside the program; others are refused by the shell. */
export async function openUrl(url: string): Promise<void> {
  await invoke<null>("plugin:opener|open_url", { url });
}

const outsideProtocols = new Set(["http:", "https:", "mailto:", "tel:"]);

function linkAddress(event: MouseEvent): string | undefined {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return undefined;
  const start = event.target instanceof Element ? event.target : null;
  const link = start?.closest("a");
  if (!(link instanceof HTMLAnchorElement) || !link.href) return undefined;
  if (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return undefined;
  try {
    return outsideProtocols.has(new URL(link.href).protocol) ? link.href : undefined;
  } catch {
    return undefined;
  }
}

/**
 * Listens to clicks on the page: a click that no handler cancelled, made with the main button and
 * without Meta or Alt, on (or inside) a link with an address that targets `_blank` or is clicked
 * with Ctrl or Shift, whose address is http:, https:, mailto: or tel:, is cancelled and the address
 * opened with `openUrl`. Every other click is left to the web view. Returns the remover.
 */
export function installLinkOpener(target: Window = window): () => void {
  const onClick = (event: MouseEvent): void => {
    const address = linkAddress(event);
    if (address === undefined) return;
    event.preventDefault();
    void openUrl(address).catch(() => undefined);
  };
  target.addEventListener("click", onClick);
  return () => target.removeEventListener("click", onClick);
}
