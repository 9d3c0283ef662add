import { describe, expect, it } from "vitest";
import { emitNativeEvent, useHarness } from "../testing/harness";
import { invoke } from "./bridge";
import { getDisplay } from "./display";
import { listen, type NativeEvent } from "./events";

describe("bindings against the harness", () => {
  const harness = useHarness();

  it("answers an own command with its JSON value", async () => {
    expect(typeof (await getDisplay())).toBe("string");
  });

  it.each([
    ["plugin:window|set_size", "Command plugin:window|set_size not allowed by ACL"],
    ["plugin:opener|open_path", "Command plugin:opener|open_path not allowed by ACL"],
    ["plugin:tray|new", "Command plugin:tray|new is not supported"],
    ["no_such_command", "command no_such_command not found"],
  ])("rejects %s with a plain string, not an Error", async (command, text) => {
    const failure: unknown = await invoke(command).then(
      () => "resolved",
      (reason: unknown) => reason,
    );
    expect(failure).toBe(text);
  });

  it("delivers native events to listeners of that name only, as data", async () => {
    const heard: NativeEvent<string[]>[] = [];
    const unlisten = await listen<string[]>("deep-link://new-url", (event) => heard.push(event));
    const awkward = ["lumivox://import/character/abcdefgh12", "</script>\"'`${x}"];
    await emitNativeEvent(harness, "other-event", ["ignored"]);
    await emitNativeEvent(harness, "deep-link://new-url", awkward);
    await expect.poll(() => heard.length).toBe(1);
    expect(heard[0]?.payload).toEqual(awkward);
    unlisten();
  });

  it("refuses bridge calls without the run's token", async () => {
    const response = await fetch(`${harness.url}/__bridge`, {
      method: "POST",
      headers: { "Lumivox-Command": "get_display", "Content-Type": "application/json" },
      body: "{}",
    });
    expect(response.status).toBe(403);
  });
});
