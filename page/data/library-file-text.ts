// The whole-library file's text in pieces: joined, they are exactly what JSON.stringify(file,
// null, 2) writes for the whole file, which users' files and other readers rely on.

const rowIndent = "      ";

export class LibraryFileText {
  private tables = 0;
  private rows = 0;

  /** The file up to the value of `tables`. */
  start(version: string, exportedAt: string): string {
    return `{\n  "version": ${JSON.stringify(version)},\n  "exported_at": ${JSON.stringify(exportedAt)},\n  "tables": `;
  }

  table(name: string): string {
    this.rows = 0;
    return `${this.tables++ === 0 ? "{\n" : ",\n"}    ${JSON.stringify(name)}: `;
  }

  // A row's own text holds no line break but the ones of its indentation: JSON escapes them.
  row(row: object): string {
    const text = JSON.stringify(row, null, 2).replaceAll("\n", `\n${rowIndent}`);
    return `${this.rows++ === 0 ? "[\n" : ",\n"}${rowIndent}${text}`;
  }

  endTable(): string {
    return this.rows === 0 ? "[]" : "\n    ]";
  }

  end(): string {
    return `${this.tables === 0 ? "{}" : "\n  }"}\n}`;
  }
}
