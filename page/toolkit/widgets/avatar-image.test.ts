// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { afterEach, describe, expect, it, vi } from "vitest";
import AvatarImage from "./avatar-image.vue";

describe("the avatar image", () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it("shows each image it is given through its own object URL and releases the URLs it no longer shows", async () => {
    const made: Blob[] = [];
    vi.spyOn(URL, "createObjectURL").mockImplementation((image) => {
      made.push(image as Blob);
      return `blob:avatar-${made.length}`;
    });
    const released = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => undefined);
    const first = new Blob(["first"], { type: "image/webp" });
    const second = new Blob(["second"], { type: "image/webp" });

    const wrapper = mount(AvatarImage, { props: { image: first, alt: "Nyx" }, attrs: { class: "size-8" } });
    expect(wrapper.get("img").attributes()).toMatchObject({ src: "blob:avatar-1", alt: "Nyx", class: "size-8" });

    await wrapper.setProps({ image: second });
    expect(wrapper.get("img").attributes("src")).toBe("blob:avatar-2");
    expect(released.mock.calls).toEqual([["blob:avatar-1"]]);

    await wrapper.setProps({ image: undefined });
    expect(wrapper.find("img").exists()).toBe(false);
    expect(wrapper.get("[data-avatar-placeholder]").classes()).toContain("size-8");
    expect(released.mock.calls).toEqual([["blob:avatar-1"], ["blob:avatar-2"]]);

    await wrapper.setProps({ image: first });
    wrapper.unmount();
    expect(made).toEqual([first, second, first]);
    expect(released.mock.calls.at(-1)).toEqual(["blob:avatar-3"]);
  });
});
