import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openSession, type Session } from "../browser";
import { addCharacter, addChat, addPreset, load, sql } from "./library";

interface StatusLine {
  label: string;
  detail: string;
  done: boolean;
}

describe("Getting Started", () => {
  let session: Session;
  beforeAll(async () => {
    session = await openSession({ path: "/about", width: 1280, height: 800 });
  });
  afterAll(async () => {
    await session?.close();
  });

  async function statusOf() {
    const box = session.page.getByTestId("setup-status");
    await box.waitFor();
    const lines: StatusLine[] = await box.locator("li").evaluateAll((items) =>
      items.map((item) => ({
        label: item.querySelector(".font-bold")?.textContent ?? "",
        detail: item.querySelector(".truncate")?.textContent ?? "",
        done: item.getAttribute("data-done") === "true",
      })),
    );
    const badge = (await box.locator(".badge").innerText()).trim();
    const emphasised = await session.page
      .locator("[data-emphasised=true]")
      .evaluateAll((cards) => cards.map((card) => card.getAttribute("data-testid")));
    const newChat = session.page.getByTestId("quick-create-chat");
    return { badge, lines, emphasised, newChatDisabled: (await newChat.getAttribute("aria-disabled")) === "true" };
  }

  async function reset(preset: string | undefined): Promise<void> {
    for (const table of ["generation_presets", "characters", "chats", "instruct_chats"]) {
      await sql(session.page, `DELETE FROM ${table}`);
    }
    await addCharacter(session.page, "default-user");
    await session.page.evaluate((preset) => {
      localStorage.setItem("settings", JSON.stringify(preset ? { theme: "cyber", preset } : { theme: "cyber" }));
    }, preset);
  }

  it("for an empty library shows what needs setting up", async () => {
    await load(session, "/about");
    await reset(undefined);
    await load(session, "/intro");
    expect(await statusOf()).toEqual({
      badge: "Needs setup",
      lines: [
        { label: "Generation connection", detail: "Choose a provider and model", done: false },
        { label: "Story content", detail: "Add a character or start an instruct chat", done: false },
        { label: "Chats", detail: "0 roleplay, 0 instruct", done: false },
      ],
      emphasised: ["quick-presets"],
      newChatDisabled: true,
    });
    await session.page.getByTestId("quick-create-chat").click();
    expect(new URL(session.page.url()).pathname).toBe("/intro");
  });

  it("for a ready library names the preset and counts one character without an s", async () => {
    await reset("the-preset");
    await addPreset(session.page, "the-preset", "Local server");
    await addCharacter(session.page, "second-character");
    await load(session, "/intro");
    expect(await statusOf()).toEqual({
      badge: "Ready",
      lines: [
        { label: "Generation connection", detail: "Local server", done: true },
        { label: "Story content", detail: "1 character ready", done: true },
        { label: "Chats", detail: "0 roleplay, 0 instruct", done: false },
      ],
      emphasised: [],
      newChatDisabled: false,
    });
    await addCharacter(session.page, "third-character");
    await load(session, "/intro");
    expect((await statusOf()).lines[1]?.detail).toBe("2 characters ready");
  });

  it("counts a role-play chat as content while no character is ready", async () => {
    await reset("the-preset");
    await addPreset(session.page, "the-preset", "Local server");
    await addChat(session.page, "roleplay-chat-1");
    await load(session, "/intro");
    const status = await statusOf();
    expect(status.badge).toBe("Ready");
    expect(status.lines.slice(1)).toEqual([
      { label: "Story content", detail: "Add a character or start an instruct chat", done: true },
      { label: "Chats", detail: "1 roleplay, 0 instruct", done: true },
    ]);
  });

  it("with only a preset emphasises adding characters", async () => {
    await reset("the-preset");
    await addPreset(session.page, "the-preset", "Local server");
    await load(session, "/intro");
    expect((await statusOf()).emphasised).toEqual(["quick-characters"]);
  });

  it("lists the acknowledgements on About as text", async () => {
    await load(session, "/about");
    await session.page.getByRole("heading", { name: "Acknowledgements" }).waitFor();
    const headings = await session.page.locator("section h3").allInnerTexts();
    expect(headings).toContain("@vue/runtime-core - MIT");
    expect(headings.length).toBeGreaterThan(5);
    const vueText = await session.page
      .locator("section", { hasText: "@vue/runtime-core - MIT" })
      .first()
      .locator("blockquote")
      .innerText();
    expect(vueText).toContain("Permission is hereby granted");
    expect(await session.page.locator("section blockquote a, section blockquote b").count()).toBe(0);
  });
});
