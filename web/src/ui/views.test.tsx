import { render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Avatar } from "./Avatar";
import { SERVICE_ORIGIN } from "../service/config";
import { Icon } from "./Icon";

afterEach(() => vi.unstubAllGlobals());

describe("Avatar", () => {
  it("asks for the avatar size that covers the device pixels", () => {
    vi.stubGlobal("devicePixelRatio", 1.5);
    const { container } = render(<Avatar url="/api/uploads/avatars/u1" name="Ana" size={56} />);
    const img = container.querySelector("img")!;
    expect(img.getAttribute("src")).toBe(`${SERVICE_ORIGIN}/api/uploads/avatars/u1?w=128`);
    expect(img.getAttribute("alt")).toBe("");
    expect(img.style.borderRadius).toBe("50%");
  });

  it.each([
    ["  ana ", "A"],
    ["", "?"],
    [null, "?"],
    ["élio", "É"],
  ])("without a picture shows the initial of %j: %s", (name, initial) => {
    const { container } = render(<Avatar name={name} size={30} square />);
    const block = container.querySelector(".avatar-initial") as HTMLElement;
    expect(block.textContent).toBe(initial);
    expect(block.getAttribute("aria-hidden")).toBe("true");
    expect(block.style.borderRadius).toBe("10px");
    expect(block.style.background).toMatch(/^var\(--avatar-[0-5]\)$/);
  });
});

describe("Icon", () => {
  it.each([
    ["home", true, "currentColor"],
    ["home", false, "none"],
    ["play", false, "currentColor"],
    ["search", true, "none"],
  ])("%s filled=%s fills with %s", (name, filled, fill) => {
    const { container } = render(<Icon name={name} filled={filled} />);
    expect(container.querySelector("svg")!.getAttribute("fill")).toBe(fill);
  });

  it("is an image with a name only when labelled; an unknown name draws nothing", () => {
    const labelled = render(<Icon name="bell" label="Notificações" />).container.querySelector("svg")!;
    expect(labelled.getAttribute("role")).toBe("img");
    expect(labelled.getAttribute("aria-label")).toBe("Notificações");
    const unknown = render(<Icon name="nope" />).container.querySelector("svg")!;
    expect(unknown.getAttribute("aria-hidden")).toBe("true");
    expect(unknown.querySelector("path")).toBeNull();
  });
});
