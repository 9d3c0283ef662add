// A link of the maker's service handed to the running program by a second launch.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { packPackage } from "../../../page/library/package";
import { currentPath, readDatabase, removeFolders, startProgram, waitUntil, type Program } from "../kit";

describe("deep-link import", () => {
  let program: Program;
  beforeAll(async () => {
    program = await startProgram({ service: true });
  });
  afterAll(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
  });

  it("imports the character named by a link given to a second launch", async () => {
    const { driver, service } = program;
    const character = {
      id: "linked01",
      lastUpdate: 7,
      name: "Linked",
      definition: "d",
      greetings: [],
      tagline: "",
      creatorNotes: null,
      avatar: null,
    };
    service!.addCharacterPackage("linked01", packPackage({ characters: [character] }));
    // Links handed over before the page listens are not handled: launch once its launch links are done.
    await waitUntil(() => program.output().includes("Deep link startup URLs: null"), { timeoutMs: 30000 });
    await waitUntil(
      async () => {
        // The listener comes a moment after that line; a link that came sooner is launched again.
        if (!program.output().includes("Received deep link URLs: "))
          expect(await program.launchAgain(["lumivox://import/character/linked01"])).toBe(0);
        return (await currentPath(driver)) === "/characters";
      },
      { timeoutMs: 30000, intervalMs: 1000 },
    );
    const output = program.output();
    expect(output).toContain("Deep link startup URLs: null");
    expect(output).toContain('Received deep link URLs: ["lumivox://import/character/linked01"]');
    expect(output).toContain("Importing character from deep link: linked01");
    expect(output).toContain(`${service!.url}/character/linked01/export/rpkg`);

    await program.stop();
    expect(readDatabase(program, "SELECT id, last_update, name FROM characters WHERE id = 'linked01'")).toEqual([
      { id: "linked01", last_update: 7, name: "Linked" },
    ]);
  });
});
