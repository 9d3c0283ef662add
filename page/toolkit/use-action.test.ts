// @vitest-environment happy-dom
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { defineComponent, h } from "vue";
import { database, openDatabase } from "@/data/database";
import { charactersRepository } from "@/data/repository";
import { useHarness } from "@/testing/harness";
import { useHarnessOrigin } from "@/testing/harness-origin";
import { mountInFailureRoot } from "@/testing/failure-root";
import { useAction, type Act } from "./use-action";

// A screen with nothing to load, set up at once, inside a root that captures failures as the
// page root does.
function mountScreen() {
  let act: Act | undefined;
  const Screen = defineComponent({
    setup() {
      act = useAction();
      return () => h("p", "shown");
    },
  });
  const { wrapper, captured } = mountInFailureRoot(Screen);
  return { wrapper, captured, act: act! };
}

describe("a screen's actions", () => {
  useHarnessOrigin(useHarness());
  beforeAll(async () => {
    await openDatabase();
  });
  beforeEach(async () => {
    await database.execute("DELETE FROM characters");
  });

  it("shows the screen without waiting and answers true for an action that succeeded", async () => {
    const { wrapper, captured, act } = mountScreen();
    expect(wrapper.text()).toBe("shown");
    let id = "";
    const add = act(async (name: string) => {
      id = await charactersRepository.create({ name, definition: "d", greetings: [], tagline: "" });
    });
    expect(await add("Ada")).toBe(true);
    expect((await charactersRepository.get(id)).name).toBe("Ada");
    expect(captured).toEqual([]);
  });

  it("hands a failed action to the page's error path with the service's text and answers false", async () => {
    const { captured, act } = mountScreen();
    expect(await act(() => database.execute("DELETE FROM no_such_table"))()).toBe(false);
    expect(captured).toEqual(["no such table: no_such_table"]);
  });

  it("refuses to be used outside a screen's setup", () => {
    expect(() => useAction()).toThrow("useAction() called outside a screen's setup");
  });
});
