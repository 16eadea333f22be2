import { afterEach, describe, expect, it, vi } from "vitest";
import { setMatrixClientForTests } from "../matrix/session";
import {
  HASH_MISMATCH,
  attachmentUrl,
  decodeBase64Any,
  decryptAttachment,
  downloadPath,
  encryptAttachment,
  formatSize,
  prepareUpload,
  resetAttachmentCacheForTests,
  safeObjectType,
} from "./media";

const HS = "http://127.0.0.1:9/hs";

function fakeClient() {
  setMatrixClientForTests({ getHomeserverUrl: () => `${HS}/`, getAccessToken: () => "tok" } as never);
}

afterEach(() => {
  setMatrixClientForTests(null);
  resetAttachmentCacheForTests();
});

describe("encrypted attachments", () => {
  it("round-trip, with the record's shape, and padding either way", async () => {
    const plain = new Uint8Array(70000).map((_, i) => i % 251);
    const { ciphertext, record } = await encryptAttachment(plain);
    expect(record.key).toMatchObject({ kty: "oct", alg: "A256CTR", ext: true, key_ops: ["encrypt", "decrypt"] });
    expect(record.key.k).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(record.v).toBe("v2");
    expect(decodeBase64Any(record.iv).subarray(8)).toEqual(new Uint8Array(8));
    expect(record.iv).not.toContain("=");
    expect(await decryptAttachment(record, ciphertext)).toEqual(plain);
    const padded = { ...record, iv: `${record.iv}==`, hashes: { sha256: `${record.hashes.sha256}=` } };
    expect(await decryptAttachment(padded, ciphertext)).toEqual(plain);
  });

  it("refuses a ciphertext with one byte changed", async () => {
    const { ciphertext, record } = await encryptAttachment(new Uint8Array([1, 2, 3]));
    ciphertext[1] = ciphertext[1]! ^ 1;
    await expect(decryptAttachment(record, ciphertext)).rejects.toThrow(HASH_MISMATCH);
  });

  it("uploads the ciphertext as octet-stream named .enc, answering the ciphertext length", async () => {
    fakeClient();
    const fetchMock = vi.spyOn(globalThis, "fetch").mockResolvedValue(new Response(JSON.stringify({ content_uri: "mxc://hs/abc" })));
    const upload = await prepareUpload(new Blob(["olá"], { type: "text/plain" }), "nota & 1.txt", true);
    const [url, init] = fetchMock.mock.calls[0]!;
    expect(url).toBe(`${HS}/_matrix/media/v3/upload?filename=nota%20%26%201.txt.enc`);
    expect(init?.headers).toEqual({ Authorization: "Bearer tok", "Content-Type": "application/octet-stream" });
    expect(upload.file?.url).toBe("mxc://hs/abc");
    expect(upload.size).toBe(4);
  });

  it.each([
    [500, "{}", "Upload falhou (500)."],
    [200, "{}", "Servidor não confirmou o upload."],
  ])("upload answered %d %s fails", async (status, body, message) => {
    fakeClient();
    vi.spyOn(globalThis, "fetch").mockResolvedValue(new Response(body, { status }));
    await expect(prepareUpload(new Blob(["x"]), "x", false)).rejects.toThrow(message);
  });
});

describe("received files", () => {
  it("are downloaded once, from the session's homeserver, and tried again after a failure", async () => {
    fakeClient();
    const fetchMock = vi
      .spyOn(globalThis, "fetch")
      .mockResolvedValueOnce(new Response("", { status: 502 }))
      .mockResolvedValue(new Response(new Uint8Array([1, 2])));
    const media = { url: "mxc://hs/m1", file: null };
    await expect(attachmentUrl(media, "image/png")).rejects.toThrow("Download falhou (502).");
    const [first, second] = await Promise.all([attachmentUrl(media, "image/png"), attachmentUrl(media, "image/png")]);
    expect(first).toBe(second);
    expect(fetchMock).toHaveBeenCalledTimes(2);
    expect(fetchMock.mock.calls[1]![0]).toBe(`${HS}/_matrix/client/v1/media/download/hs/m1`);
  });

  it.each([
    ["mxc://hs/../../admin", "/_matrix/client/v1/media/download/hs/..%2F..%2Fadmin", true],
    ["mxc://h%2Fs/id?x", "/_matrix/client/v1/media/download/h%252Fs/id%3Fx", false],
    ["https://evil.example/a", "", true],
    ["mxc://hs", "", true],
  ])("mxc %j maps inside the media path", (mxc, path, refused) => {
    if (refused && path === "") expect(() => downloadPath(mxc)).toThrow("Endereço de anexo inválido.");
    else if (refused) expect(() => downloadPath(mxc)).toThrow();
    else expect(downloadPath(mxc)).toBe(path);
  });

  it.each([
    ["image/png", "image/png"],
    ["IMAGE/JPEG; x=1", "image/jpeg"],
    ["text/html", "application/octet-stream"],
    ["image/svg+xml", "application/octet-stream"],
    ["application/xhtml+xml", "application/octet-stream"],
  ])("a file claiming %j is kept as %j", (claimed, kept) => {
    expect(safeObjectType(claimed)).toBe(kept);
  });

  it.each([
    [undefined, ""],
    [0, ""],
    [10, "1 KB"],
    [1048576, "1024 KB"],
    [1048577, "1.0 MB"],
  ])("formatSize(%j) = %j", (size, text) => {
    expect(formatSize(size)).toBe(text);
  });
});
