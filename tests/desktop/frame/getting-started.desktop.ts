// Getting Started in the real program: the set-up counts read through the bridge, the status box,
// and the first screen's time in the log.
import { afterAll, beforeAll, describe, it } from "vitest";
import {
  byRole,
  byText,
  open,
  removeFolders,
  runSql,
  screenshot,
  startProgram,
  waitForPath,
  waitUntil,
  writeStorage,
  type Program,
} from "../kit";

describe("Getting Started", () => {
  let program: Program;
  beforeAll(async () => {
    program = await startProgram();
  });
  afterAll(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
  });

  it("shows a new library as needing set-up, and the first screen's time is logged as one text", async () => {
    const { driver } = program;
    await waitForPath(driver, "/intro");
    await byText(driver, "Needs setup");
    await byText(driver, "Choose a provider and model");
    await byText(driver, "0 roleplay, 0 instruct");
    await waitUntil(() => /\["First screen shown after \d+ ms"\]/.test(program.output()));
  });

  it("shows a library with its active preset and a second character as ready", async () => {
    const { driver } = program;
    await runSql(driver, [
      [
        "INSERT INTO generation_presets (id, last_update, name, generation_provider, generation_server, generation_model) VALUES ('preset01', 1, 'Local server', 'openai-compatible', 'http://127.0.0.1:9', 'm')",
      ],
      [
        "INSERT INTO characters (id, last_update, name, definition, greetings, tagline) VALUES ('ada00001', 1, 'Ada', 'A guide.', '[]', '')",
      ],
    ]);
    await writeStorage(driver, { settings: JSON.stringify({ theme: "cyber", preset: "preset01" }) });
    await open(driver, "/intro");
    await byText(driver, "Ready");
    await byText(driver, "Local server");
    await byText(driver, "1 character ready");
    await screenshot(driver, "getting-started-ready");
    await (await byRole(driver, "link", "Add characters")).click();
    await waitForPath(driver, "/characters");
  });
});
