/** A record's name as part of a suggested file name: every UTF-16 code unit that is not an ASCII letter or digit becomes "_", lower-cased. */
export function fileNamePart(name: string): string {
  return name.replace(/[^A-Za-z0-9]/g, "_").toLowerCase();
}
