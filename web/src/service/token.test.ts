import { describe, expect, it, vi } from "vitest";
import { SecretStore } from "../shell/bridge";
import { currentToken, loadToken, saveToken, tokenSessionId } from "./token";

describe("loadToken", () => {
  it("a secret store that fails to answer keeps the token in memory; an emptied store ends it", async () => {
    await saveToken("tok");
    vi.spyOn(SecretStore, "get").mockRejectedValueOnce(new Error("cofre travado"));
    expect(await loadToken()).toBe("tok");
    expect(currentToken()).toBe("tok");
    sessionStorage.removeItem("secret:api-token");
    expect(await loadToken()).toBeNull();
  });
});

function b64url(value: string): string {
  return btoa(value).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

describe("tokenSessionId", () => {
  it.each([
    [`h.${b64url(JSON.stringify({ sid: "s-1", sub: "u" }))}.sig`, "s-1"],
    [`h.${b64url(JSON.stringify({ sub: "u" }))}.sig`, null],
    ["only-one-part", null],
    ["h.%%%.sig", null],
    [`h.${b64url("not json")}.sig`, null],
  ])("%s", async (token, expected) => {
    await saveToken(token);
    expect(tokenSessionId()).toBe(expected);
  });

  it("decodes base64url payloads with '-' and '_' and UTF-8 text", async () => {
    const json = JSON.stringify({ sid: "ção>>>???" });
    const bytes = new TextEncoder().encode(json);
    const payload = btoa(String.fromCharCode(...bytes)).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
    await saveToken(`h.${payload}.s`);
    expect(tokenSessionId()).toBe("ção>>>???");
    await saveToken(null);
    expect(tokenSessionId()).toBeNull();
  });
});
