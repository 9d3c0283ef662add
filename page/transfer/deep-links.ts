// Imports from the maker's service through lumivox://import/<kind>/<id> links, at launch and
// while the program runs.
import type { Router } from "vue-router";
import { logger, logInfoLine } from "@/data/logger";
import type { NewLoreBook } from "@/data/records";
import { charactersRepository, loreRepository } from "@/data/repository";
import { prefixedFailureText } from "@/toolkit/error-text";
import { routeName } from "@/toolkit/route-names";
import { useToastStore } from "@/toolkit/stores/toast";
import { dataUrlToBytes, putThumbnail, resizeImage, THUMBNAIL_SIZE } from "@/toolkit/thumbnails";
import { unpackPackage } from "@/library/package";
import { serviceBaseUrl } from "@/service/service-settings";
import { invoke } from "@/shell/bridge";
import { listen } from "@/shell/events";

// No download may hold more than this in memory: a package's entries are capped when unpacked too.
export const DOWNLOAD_LIMIT_BYTES = 64 * 1024 * 1024;
// Links are handled one after another, so a download that never ends would hold every later one.
export const DOWNLOAD_TIMEOUT_MS = 120_000;

/**
 * The download address of `path` + the id under the service. The id is percent-encoded, and an
 * address that leaves the service or the given path (dot segments) is refused.
 */
async function downloadUrl(prefix: string, id: string, suffix: string): Promise<URL> {
  const base = new URL(await serviceBaseUrl());
  const path = `${prefix}${encodeURIComponent(id)}${suffix}`;
  const url = new URL(base.origin + path);
  if (url.origin !== base.origin || url.pathname !== path) throw new Error("Invalid id in the link");
  return url;
}

/** The answer's bytes, within the time limit; a redirect that leaves the service is refused. */
async function download(url: URL, timeoutMs: number): Promise<Uint8Array> {
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, timeoutMs);
  try {
    return await downloadFrom(url, controller.signal);
  } catch (failure) {
    if (timedOut) throw new Error(`The download did not finish within ${timeoutMs / 1000} seconds`);
    throw failure;
  } finally {
    clearTimeout(timer);
  }
}

async function downloadFrom(url: URL, signal: AbortSignal): Promise<Uint8Array> {
  const response = await fetch(url, { signal });
  if (response.redirected && new URL(response.url).origin !== url.origin) {
    await response.body?.cancel();
    throw new Error("The service redirected the download to another site");
  }
  if (!response.ok) throw new Error(`Server returned ${response.status}`);
  const declared = Number(response.headers.get("Content-Length") ?? 0);
  const tooLarge = () => new Error(`Download is larger than ${DOWNLOAD_LIMIT_BYTES / (1024 * 1024)} MB`);
  if (declared > DOWNLOAD_LIMIT_BYTES) throw tooLarge();
  const reader = response.body?.getReader();
  if (!reader) return new Uint8Array(await response.arrayBuffer());
  const parts: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > DOWNLOAD_LIMIT_BYTES) {
      await reader.cancel();
      throw tooLarge();
    }
    parts.push(value);
  }
  const bytes = new Uint8Array(size);
  let offset = 0;
  for (const part of parts) {
    bytes.set(part, offset);
    offset += part.byteLength;
  }
  return bytes;
}

async function importCharacter(id: string, router: Router, timeoutMs: number): Promise<void> {
  const url = await downloadUrl("/character/", id, "/export/rpkg");
  await logInfoLine(`Importing character from deep link: ${id}`);
  await logInfoLine(url.href);
  const contents = unpackPackage(await download(url, timeoutMs));
  const character = contents.characters.find((candidate) => candidate.id === id);
  if (!character) throw new Error("Package did not contain the requested character");
  // Only an embedded image is kept: an address in its place is never fetched.
  const avatar = character.avatar?.startsWith("data:") ? character.avatar : null;
  // The avatar is read before anything is written: one that cannot be read fails the import whole.
  const thumbnail = avatar ? await resizeImage(dataUrlToBytes(avatar), THUMBNAIL_SIZE) : undefined;
  await charactersRepository.create({ ...character, avatar });
  if (thumbnail) {
    // The character is in: a cache that refuses its thumbnail must not hide it; the next rebuild makes one.
    await putThumbnail(character.id, THUMBNAIL_SIZE, new Blob([thumbnail], { type: "image/webp" })).catch(
      (failure: unknown) => logger.warn(`No thumbnail for character ${character.id}`, failure),
    );
  }
  useToastStore().success(`Imported character: ${character.name}`);
  await router.push({ name: routeName.about });
  await router.push({ name: routeName.characters });
}

async function importLore(id: string, router: Router, timeoutMs: number): Promise<void> {
  const url = await downloadUrl("/lore/", id, "/export");
  const book = JSON.parse(new TextDecoder().decode(await download(url, timeoutMs))) as {
    name?: unknown;
    entries?: unknown;
  };
  const created = await loreRepository.create({
    id,
    name: book.name as string,
    entries: (book.entries ?? []) as NewLoreBook["entries"],
  });
  useToastStore().success(`Imported lorebook: ${String(book.name)}`);
  await router.push({ name: routeName.about });
  await router.push({ name: routeName.editLore, params: { id: created } });
}

// A map, not an object: a kind such as "valueOf" or "__proto__" must find no importer.
const importers: ReadonlyMap<string, (id: string, router: Router, timeoutMs: number) => Promise<void>> = new Map([
  ["character", importCharacter],
  ["lore", importLore],
]);

/** Handles one link; a failure of its import is shown, a text that is no URL is raised. */
export async function handleDeepLink(
  text: string,
  router: Router,
  downloadTimeoutMs = DOWNLOAD_TIMEOUT_MS,
): Promise<void> {
  const url = new URL(text);
  if (url.host !== "import") return;
  const [kind = "", id = ""] = url.pathname.replace(/^\//, "").split("/");
  if (kind === "" || id === "") return;
  const importer = importers.get(kind);
  if (!importer) return;
  try {
    await importer(id, router, downloadTimeoutMs);
  } catch (failure) {
    useToastStore().error(prefixedFailureText("Import failed: ", failure));
  }
}

async function handleInOrder(urls: readonly string[], router: Router, downloadTimeoutMs: number): Promise<void> {
  for (const url of urls) await handleDeepLink(url, router, downloadTimeoutMs);
}

/**
 * Listens for later links first, then handles the links the program was launched with. Links
 * queue in the order they came, launch links first; a failing batch never stops the next one.
 */
export async function startDeepLinks(router: Router, downloadTimeoutMs = DOWNLOAD_TIMEOUT_MS): Promise<void> {
  let launchDone!: () => void;
  let queue = new Promise<void>((resolve) => {
    launchDone = resolve;
  });
  await listen<string[]>("deep-link://new-url", (event) => {
    queue = queue
      .then(async () => {
        await logInfoLine(`Received deep link URLs: ${JSON.stringify(event.payload)}`);
        await handleInOrder(event.payload, router, downloadTimeoutMs);
      })
      .catch(() => undefined);
  });
  try {
    const launched = await invoke<string[] | null>("plugin:deep-link|get_current");
    await logInfoLine(`Deep link startup URLs: ${JSON.stringify(launched)}`);
    if (launched) await handleInOrder(launched, router, downloadTimeoutMs);
  } finally {
    launchDone();
  }
}
