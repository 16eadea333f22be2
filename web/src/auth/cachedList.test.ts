import { afterEach, describe, expect, it } from "vitest";
import { installFetch, json } from "../test/fakeFetch";
import { cachedListRequest } from "./cachedList";
import { setSignedInUser } from "./user";

afterEach(() => setSignedInUser(null));

describe("lists while the service is out", () => {
  it("no answer at all gives the account's last list; a refusal never does; another account never sees it", async () => {
    setSignedInUser({ id: "u-ana", username: "ana" });
    installFetch([json(200, { chats: [{ id: "d1", kind: "direct" }] }), "fail", "fail", json(500, { error: "falhou" })]);
    await cachedListRequest("/chats");
    await expect(cachedListRequest("/chats")).resolves.toEqual({ chats: [{ id: "d1", kind: "direct" }] });
    await expect(cachedListRequest("/chats")).rejects.toThrow("falhou");

    setSignedInUser({ id: "u-bruno", username: "bruno" });
    installFetch(["fail", "fail"]);
    await expect(cachedListRequest("/chats")).rejects.toMatchObject({ status: 0 });
  });
});
