// @vitest-environment happy-dom
import { flushPromises, mount } from "@vue/test-utils";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { defineComponent, h } from "vue";
import { database, openDatabase } from "@/data/database";
import { setupCounts } from "@/data/setup-counts";
import { charactersRepository } from "@/data/repository";
import { useHarness } from "@/testing/harness";
import { useHarnessOrigin } from "@/testing/harness-origin";
import { mountInFailureRoot } from "@/testing/failure-root";
import { useLoaded, useLoading, type Loaded } from "./use-loaded";

// A screen on the loading pattern inside a root that captures failures as the page root does.
async function mountScreen<T>(load: () => Promise<T>, show: (value: T) => string) {
  let loaded: Loaded<T> | undefined;
  const Screen = defineComponent({
    async setup() {
      loaded = await useLoaded(load);
      const { data } = loaded;
      return () => h("p", show(data.value));
    },
  });
  const { wrapper, captured } = mountInFailureRoot(Screen, { suspense: true });
  await vi.waitFor(() => {
    if (loaded === undefined && captured.length === 0) throw new Error("the screen has not loaded yet");
  });
  await flushPromises();
  return { wrapper, captured, loaded: () => loaded! };
}

const characterCount = () => setupCounts(undefined).then((counts) => counts.characters);

describe("the loading pattern", () => {
  useHarnessOrigin(useHarness());
  beforeAll(async () => {
    await openDatabase();
  });
  beforeEach(async () => {
    await database.execute("DELETE FROM characters");
  });

  it("shows the first load and reloads after the screen's own action", async () => {
    const { wrapper, loaded } = await mountScreen(characterCount, (count) => `${count} characters`);
    expect(wrapper.text()).toBe("0 characters");
    const addCharacter = loaded().act((name: string) =>
      charactersRepository.create({ name, definition: "d", greetings: [], tagline: "" }),
    );
    expect(await addCharacter("Ada")).toBe(true);
    await flushPromises();
    expect(wrapper.text()).toBe("1 characters");
  });

  it("hands a failed action to the page's error path with the service's text and keeps the data", async () => {
    const { wrapper, captured, loaded } = await mountScreen(characterCount, (count) => `${count} characters`);
    const failing = loaded().act(() => database.execute("DELETE FROM no_such_table"));
    expect(await failing()).toBe(false);
    expect(captured).toEqual(["no such table: no_such_table"]);
    expect(wrapper.text()).toBe("0 characters");
  });

  it("reloads after an action that wrote a record and then failed, and reports the failure", async () => {
    const { wrapper, captured, loaded } = await mountScreen(characterCount, (count) => `${count} characters`);
    const halfDone = loaded().act(async () => {
      await charactersRepository.create({ name: "Ada", definition: "d", greetings: [], tagline: "" });
      await database.execute("DELETE FROM no_such_table");
    });
    expect(await halfDone()).toBe(false);
    await flushPromises();
    expect(captured).toEqual(["no such table: no_such_table"]);
    expect(wrapper.text()).toBe("1 characters");
  });

  it("shows nothing and reports a failed first load", async () => {
    const { wrapper, captured } = await mountScreen(
      () => database.select("SELECT * FROM no_such_table"),
      (rows) => String(rows.length),
    );
    expect(wrapper.text()).toBe("");
    expect(captured).toEqual(["no such table: no_such_table"]);
  });

  it("keeps the newest load when an older one ends last", async () => {
    const answers: ((value: string) => void)[] = [];
    let first = true;
    const load = () => {
      if (first) {
        first = false;
        return Promise.resolve("first");
      }
      return new Promise<string>((answer) => answers.push(answer));
    };
    const { wrapper, loaded } = await mountScreen(load, (value) => value);
    const older = loaded().reload();
    const newer = loaded().reload();
    answers[1]!("newer");
    await newer;
    answers[0]!("older");
    await older;
    await flushPromises();
    expect(wrapper.text()).toBe("newer");
  });

  it("shows a screen before its first load, then the load, and reloads after its actions", async () => {
    // Each load waits until the test lets it read.
    const gates: (() => void)[] = [];
    const load = () => new Promise<void>((open) => gates.push(open)).then(characterCount);
    let loaded: Loaded<number | undefined> | undefined;
    const Screen = defineComponent({
      setup() {
        loaded = useLoading(load);
        const { data } = loaded;
        return () => h("p", data.value === undefined ? "reading" : `${data.value} characters`);
      },
    });
    const wrapper = mount(Screen);
    await flushPromises();
    expect(wrapper.text()).toBe("reading");
    gates[0]!();
    await vi.waitFor(() => expect(wrapper.text()).toBe("0 characters"));
    const added = loaded!.act(() =>
      charactersRepository.create({ name: "Ada", definition: "d", greetings: [], tagline: "" }),
    )();
    await vi.waitFor(() => expect(gates).toHaveLength(2));
    gates[1]!();
    expect(await added).toBe(true);
    await flushPromises();
    expect(wrapper.text()).toBe("1 characters");
  });

  it("hands a failed first load to the page's error path and keeps the screen shown", async () => {
    const Screen = defineComponent({
      setup() {
        const { data } = useLoading(() => database.select("SELECT * FROM no_such_table"));
        return () => h("p", data.value === undefined ? "reading" : String(data.value.length));
      },
    });
    const { wrapper, captured } = mountInFailureRoot(Screen);
    await vi.waitFor(() => expect(captured).toEqual(["no such table: no_such_table"]));
    expect(wrapper.text()).toBe("reading");
  });
});
