// Reads a whole-library file in pieces and parses it as it comes, so that memory holds one piece
// and the rows it completes, never the whole file.
import { Tokenizer, TokenParser, TokenType, type ParsedElementInfo, type ParsedTokenInfo } from "@streamparser/json";

/** What the file holds, in the order it holds it. */
export type LibraryFileEvent =
  | { kind: "version"; value: unknown }
  /** The value of `tables` begins; only an object can hold tables. */
  | { kind: "tables"; object: boolean }
  /** A table's value begins; only a list can hold rows. */
  | { kind: "table"; name: string; list: boolean }
  /** `index` counts from 0 in the row's table. */
  | { kind: "row"; table: string; index: number; value: unknown };

// A piece small enough that parsing it never holds a frame for long.
const pieceBytes = 1024 * 1024;

interface Container {
  array: boolean;
  /** The key of the member being read, in an object. */
  key?: string;
}

const valueTokens = new Set([
  TokenType.LEFT_BRACE,
  TokenType.LEFT_BRACKET,
  TokenType.STRING,
  TokenType.NUMBER,
  TokenType.TRUE,
  TokenType.FALSE,
  TokenType.NULL,
]);

// The tokenizer decodes each 64 KiB of a string on its own with a decoder that drops a leading
// U+FEFF, so a text beginning with one, or with one at a piece's edge, would lose it. The version
// is pinned; its decoder is swapped for one that keeps the mark and still refuses broken UTF-8.
function keepingByteOrderMarks(tokenizer: Tokenizer): Tokenizer {
  const { bufferedString } = tokenizer as unknown as { bufferedString: { decoder: TextDecoder } };
  bufferedString.decoder = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });
  return tokenizer;
}

export class LibraryFileReader {
  private readonly tokenizer = keepingByteOrderMarks(new Tokenizer({ stringBufferSize: 64 * 1024 }));
  // Only the version and the rows are built as values; every row leaves the parser once read.
  private readonly parser = new TokenParser({ paths: ["$.version", "$.tables.*.*"], keepStack: false });
  private readonly ready: LibraryFileEvent[] = [];
  // Where the parser stands, to tell when the tables and each table begin.
  private readonly containers: Container[] = [];
  private expectingKey = false;
  private offset = 0;

  constructor(private readonly file: Blob) {
    this.tokenizer.onToken = (token) => {
      this.parser.write(token);
      this.follow(token);
    };
    // The parser ends itself after the top-level value; anything after that is an error.
    this.parser.onValue = (element) => this.take(element);
  }

  /** The next event, or undefined once the file has ended. Text that is not JSON fails here. */
  async next(): Promise<LibraryFileEvent | undefined> {
    while (this.ready.length === 0) {
      if (this.offset >= this.file.size) {
        if (!this.tokenizer.isEnded) this.parsing(() => this.tokenizer.end());
        if (!this.parser.isEnded) throw new SyntaxError("JSON Parse error: Unexpected end of input");
        return undefined;
      }
      const end = Math.min(this.offset + pieceBytes, this.file.size);
      const piece = new Uint8Array(await this.file.slice(this.offset, end).arrayBuffer());
      this.offset = end;
      this.parsing(() => this.tokenizer.write(piece));
    }
    return this.ready.shift();
  }

  private parsing(work: () => void): void {
    try {
      work();
    } catch (failure) {
      throw new SyntaxError(`JSON Parse error: ${failure instanceof Error ? failure.message : String(failure)}`);
    }
  }

  private take({ value, key, stack }: ParsedElementInfo): void {
    if (stack.length === 1) this.ready.push({ kind: "version", value });
    else this.ready.push({ kind: "row", table: String(stack[2]?.key), index: Number(key), value });
  }

  private follow({ token, value }: ParsedTokenInfo): void {
    const top = this.containers.at(-1);
    if (token === TokenType.STRING && this.expectingKey && top) {
      top.key = String(value);
      this.expectingKey = false;
      return;
    }
    if (valueTokens.has(token)) this.begins(token);
    if (token === TokenType.LEFT_BRACE || token === TokenType.LEFT_BRACKET) {
      this.containers.push({ array: token === TokenType.LEFT_BRACKET });
      this.expectingKey = token === TokenType.LEFT_BRACE;
    } else if (token === TokenType.RIGHT_BRACE || token === TokenType.RIGHT_BRACKET) {
      this.containers.pop();
    } else if (token === TokenType.COMMA) {
      this.expectingKey = top?.array === false;
    }
  }

  // A value begins at the depth of the containers around it.
  private begins(token: TokenType): void {
    const [root, tables] = this.containers;
    if (root?.array !== false || root.key !== "tables") return;
    if (this.containers.length === 1) this.ready.push({ kind: "tables", object: token === TokenType.LEFT_BRACE });
    else if (this.containers.length === 2 && tables?.array === false && tables.key !== undefined)
      this.ready.push({ kind: "table", name: tables.key, list: token === TokenType.LEFT_BRACKET });
  }
}
