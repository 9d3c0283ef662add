// A value that lives as long as the enclosing suite: made before its tests, ended after them. The
// stand-in returned at once forwards to it, so a test file names it in one line instead of a `let`
// that its hooks fill and empty.
import { afterAll, beforeAll } from "vitest";

export function suiteValue<T extends object>(start: () => Promise<T>, end: (value: T) => Promise<void>): T {
  let value: T | undefined;
  beforeAll(async () => {
    value = await start();
  });
  afterAll(async () => {
    if (value) await end(value);
  });
  return new Proxy({} as T, {
    get(_target, key) {
      if (!value) throw new Error("A suite value is used outside its suite's tests");
      return Reflect.get(value, key, value);
    },
  });
}
