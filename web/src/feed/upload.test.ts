import { afterEach, describe, expect, it, vi } from "vitest";

vi.mock("../service/token", () => ({ loadToken: async () => "tok-1" }));
vi.mock("../service/config", () => ({ SERVICE_ORIGIN: "http://127.0.0.1:8787" }));

import { uploadVideo } from "./upload";

interface Sent {
  method: string;
  url: string;
  headers: Record<string, string>;
  body: unknown;
}

/** A request that answers with the planned status and text, after telling its progress. */
function fakeRequest(status: number, text: string | "network") {
  const sent: Sent[] = [];
  class FakeRequest {
    status = 0;
    responseText = "";
    upload: { onprogress: ((e: { lengthComputable: boolean; loaded: number; total: number }) => void) | null } = { onprogress: null };
    onload: (() => void) | null = null;
    onerror: (() => void) | null = null;
    onabort: (() => void) | null = null;
    private entry: Sent = { method: "", url: "", headers: {}, body: null };
    open(method: string, url: string) {
      this.entry.method = method;
      this.entry.url = url;
    }
    setRequestHeader(name: string, value: string) {
      this.entry.headers[name] = value;
    }
    send(body: unknown) {
      this.entry.body = body;
      sent.push(this.entry);
      queueMicrotask(() => {
        this.upload.onprogress?.({ lengthComputable: true, loaded: 5, total: 10 });
        if (text === "network") return this.onerror?.();
        this.status = status;
        this.responseText = text;
        this.onload?.();
      });
    }
  }
  vi.stubGlobal("XMLHttpRequest", FakeRequest);
  return sent;
}

afterEach(() => vi.unstubAllGlobals());

describe("the raw video upload", () => {
  it("posts the file itself with the token and the MP4 type, and answers the key", async () => {
    const sent = fakeRequest(200, JSON.stringify({ key: "k-9" }));
    const file = new Blob([new Uint8Array(10)], { type: "video/mp4" });
    const progress: number[] = [];
    await expect(uploadVideo(file, 29400.4, (n) => progress.push(n))).resolves.toBe("k-9");
    expect(sent).toEqual([
      {
        method: "POST",
        url: "http://127.0.0.1:8787/api/feed/video?durationMs=29400",
        headers: { Authorization: "Bearer tok-1", "Content-Type": "video/mp4" },
        body: file,
      },
    ]);
    expect(progress).toEqual([0.5]);
  });

  it.each([
    ["the service's error", 413, JSON.stringify({ error: "O vídeo deve ter até 200 MB." }), "O vídeo deve ter até 200 MB."],
    ["a refusal without a text", 500, "<html>", "Falha no upload do vídeo."],
    ["a success without a key", 200, JSON.stringify({}), "Falha no upload do vídeo."],
    ["a lost connection", 0, "network", "Falha no upload do vídeo."],
  ] as const)("fails with %s", async (_name, status, text, message) => {
    fakeRequest(status, text);
    await expect(uploadVideo(new Blob([]), 1000)).rejects.toThrow(message);
  });
});
