// Answers whose long texts come as raw UTF-8 after the JSON: the JSON with null in each text's
// place, a newline, the places and byte lengths, a newline, then the texts' bytes. Each text is
// decoded once, never escaped into JSON and parsed back.

export const partsType = "application/vnd.lumivox.parts";
/** A large parts answer, gzipped as a whole: it crosses the web view's small reads in a fraction of its size. */
export const gzipPartsType = "application/vnd.lumivox.parts+gzip";

type Place = [path: (string | number)[], bytes: number];

// Keeps a leading U+FEFF: it belongs to the stored text, not to the framing.
const decoder = new TextDecoder("utf-8", { ignoreBOM: true });
const newline = 10;

/** The parts of a gzipped answer, inflated natively. */
export async function readGzipParts(response: Response): Promise<unknown> {
  if (!response.body) throw new Error("The answer's parts have no list of places");
  const inflated = response.body.pipeThrough(new DecompressionStream("gzip"));
  return readParts(await new Response(inflated).arrayBuffer());
}

export function readParts(body: ArrayBuffer): unknown {
  const bytes = new Uint8Array(body);
  const valueEnd = bytes.indexOf(newline);
  const placesEnd = bytes.indexOf(newline, valueEnd + 1);
  if (valueEnd < 0 || placesEnd < 0) throw new Error("The answer's parts have no list of places");
  const value: unknown = JSON.parse(decoder.decode(bytes.subarray(0, valueEnd)));
  const places = JSON.parse(decoder.decode(bytes.subarray(valueEnd + 1, placesEnd))) as Place[];
  let at = placesEnd + 1;
  for (const [path, length] of places) {
    let slot = value as Record<string | number, unknown>;
    for (const step of path.slice(0, -1)) slot = slot[step] as Record<string | number, unknown>;
    slot[path[path.length - 1]!] = decoder.decode(bytes.subarray(at, at + length));
    at += length;
  }
  if (at !== bytes.length) throw new Error("The answer's parts do not match their lengths");
  return value;
}
