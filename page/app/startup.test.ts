// @vitest-environment happy-dom
import { expect, it } from "vitest";
import { configureBridge } from "@/shell/bridge";
import { startPage } from "./startup";

it("does not start, and says why, when the data store cannot open", async () => {
  document.body.innerHTML = '<div id="app"></div>';
  // Nothing listens on the discard port: the database load fails.
  configureBridge("http://127.0.0.1:9");
  await startPage();
  const mount = document.getElementById("app")!;
  expect(mount.children).toHaveLength(0);
  expect(mount.textContent).toMatch(/^Lumivox could not start: .+/);
  expect(document.getElementById("sidebar")).toBeNull();
});
