import { cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AskHost } from "../ui/AskHost";
import { hoursLeft } from "./limits";

type Handler = (body: unknown) => unknown;
const service = vi.hoisted(() => ({
  routes: new Map<string, Handler>(),
  calls: [] as Array<{ route: string; body: unknown }>,
  probe: { duration: 30000 } as { duration?: number },
  upload: vi.fn(async (_file: Blob, _ms: number, progress?: (n: number) => void) => {
    progress?.(0.5);
    return "v-key";
  }),
}));

vi.mock("../service/api", async (original) => ({
  ...(await original<typeof import("../service/api")>()),
  apiRequest: async (path: string, options: { method?: string; body?: unknown } = {}) => {
    const route = `${options.method ?? "GET"} ${path}`;
    service.calls.push({ route, body: options.body });
    const handler = service.routes.get(route);
    if (!handler) throw new Error(`sem rota ${route}`);
    return handler(options.body);
  },
}));
vi.mock("../chat/media", () => ({ probeMedia: async () => service.probe }));
vi.mock("./upload", () => ({ uploadVideo: service.upload }));

import { SquadFeed } from "./SquadFeed";

const NOW = Date.now();
function post(patch: Record<string, unknown> = {}) {
  return {
    id: "p1",
    author_name: "Bruno",
    author_avatar: null,
    squad_name: "Squad Demo",
    created_at: new Date(NOW - 5 * 60000).toISOString(),
    can_delete: false,
    body: "<b>gg</b> clutch",
    media_url: null,
    media_type: null,
    media_duration_ms: null,
    expires_at: null,
    reactions: { MVP: 1 },
    my_reactions: [],
    ...patch,
  };
}

function serve(posts: unknown[], squads = [{ id: "s1", name: "Squad Demo" }]) {
  service.routes.set("GET /feed", () => ({ posts }));
  service.routes.set("GET /squads", () => ({ squads }));
}

async function showFeed() {
  render(<SquadFeed userName="Ana" userAvatar={null} />);
  await screen.findByRole("button", { name: "Publicar" });
  await waitFor(() => expect(screen.queryByText("Carregando o feed…")).toBeNull());
}

function mp4(name: string, type = "video/mp4", size = 1000): File {
  const file = new File([new Uint8Array(8)], name, { type });
  Object.defineProperty(file, "size", { value: size });
  return file;
}

beforeEach(() => {
  service.routes.clear();
  service.calls.length = 0;
  service.probe = { duration: 30000 };
  service.upload.mockClear();
});
afterEach(cleanup);

describe("the squads' feed", () => {
  it("shows a post's text as text, its author, squad and time", async () => {
    serve([post()]);
    await showFeed();
    const item = screen.getByRole("listitem", { name: "Post de Bruno" });
    expect(item.textContent).toContain("Squad Demo · há 5 min");
    expect(item.querySelector("b")).toBeNull();
    expect(screen.getByText("<b>gg</b> clutch")).toBeTruthy();
    expect(screen.getByText("em Squad Demo")).toBeTruthy();
  });

  it("says when the feed is empty, and when the user has no squad to publish in", async () => {
    serve([], []);
    await showFeed();
    expect(screen.getByText("Nada no feed ainda")).toBeTruthy();
    const field = screen.getByRole("textbox", { name: "Texto do post" }) as HTMLTextAreaElement;
    await waitFor(() => expect(field.placeholder).toBe("Entre em um squad para publicar no feed."));
    expect(field.disabled).toBe(true);
  });

  it("toggles a reaction with the service's answer, and says when one is not confirmed", async () => {
    serve([post()]);
    let mine = false;
    service.routes.set("POST /posts/p1/reactions", () => {
      mine = !mine;
      return { reactions: { MVP: mine ? 2 : 1, F: 0 }, my_reactions: mine ? ["MVP"] : [] };
    });
    await showFeed();
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "MVP · 1" }));
    const pressed = await screen.findByRole("button", { name: "MVP · 2" });
    expect(pressed.getAttribute("aria-pressed")).toBe("true");
    expect(service.calls.at(-1)).toEqual({ route: "POST /posts/p1/reactions", body: { kind: "MVP" } });
    await user.click(pressed);
    expect((await screen.findByRole("button", { name: "MVP · 1" })).getAttribute("aria-pressed")).toBe("false");
    expect(screen.getByRole("button", { name: "Pinou! · 0" })).toBeTruthy();
    service.routes.delete("POST /posts/p1/reactions");
    await user.click(screen.getByRole("button", { name: "F no Chat · 0" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Reação não confirmada.");
    expect(screen.getByRole("button", { name: "F no Chat · 0" }).getAttribute("aria-pressed")).toBe("false");
  });

  it.each([
    ["a file above 200 MB", mp4("grande.mp4", "video/mp4", 209715201), {}, "O vídeo deve ter até 200 MB."],
    ["another type", mp4("clipe.webm", "video/webm"), {}, "Use um vídeo MP4."],
    ["an unreadable duration", mp4("quebrado.mp4"), { duration: undefined }, "Não foi possível ler a duração do vídeo."],
    ["two minutes and one second", mp4("longo.mp4"), { duration: 121000 }, "O vídeo deve ter no máximo 2 minutos."],
  ])("refuses %s", async (_name, file, probe, message) => {
    serve([]);
    service.probe = probe;
    await showFeed();
    await userEvent.upload(screen.getByLabelText("Arquivo de vídeo"), file, { applyAccept: false });
    expect((await screen.findByRole("alert")).textContent).toBe(message);
    expect(screen.queryByRole("button", { name: "Remover vídeo" })).toBeNull();
  });

  it("accepts exactly 200 MB, and a file without a type when its duration is readable", async () => {
    serve([]);
    service.probe = { duration: 119600 };
    await showFeed();
    await userEvent.upload(screen.getByLabelText("Arquivo de vídeo"), mp4("sem-tipo", "", 209715200), { applyAccept: false });
    expect(await screen.findByText(/sem-tipo · 120 s/)).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("publishes a video without text: the upload first, then the post with its key and no body", async () => {
    serve([post()]);
    service.routes.set("POST /posts", () => ({
      post: post({ id: "p2", author_name: "Ana", body: null, media_url: "/media/v.mp4", media_type: "video", media_duration_ms: 29400, expires_at: new Date(Date.now() + 30 * 60000).toISOString() }),
    }));
    await showFeed();
    const file = mp4("jogada.mp4");
    await userEvent.upload(screen.getByLabelText("Arquivo de vídeo"), file);
    await screen.findByRole("button", { name: "Remover vídeo" });
    await userEvent.click(screen.getByRole("button", { name: "Publicar" }));
    const mine = await screen.findByRole("listitem", { name: "Post de Ana" });
    expect(service.upload).toHaveBeenCalledWith(file, 30000, expect.any(Function));
    expect(service.calls.find((c) => c.route === "POST /posts")!.body).toEqual({ squadId: "s1", videoKey: "v-key" });
    expect(screen.getAllByRole("listitem")[0]).toBe(mine);
    expect(mine.textContent).toContain("30 s · some em 1 h");
    expect(mine.querySelector("video")!.getAttribute("preload")).toBe("metadata");
    expect(screen.queryByRole("button", { name: "Remover vídeo" })).toBeNull();
  });

  it("shows the upload's progress on a disabled button while the video goes up", async () => {
    serve([]);
    let finish: (key: string) => void = () => {};
    service.upload.mockImplementationOnce(
      (_file: Blob, _ms: number, progress?: (n: number) => void) =>
        new Promise<string>((resolve) => {
          progress?.(0.42);
          finish = resolve;
        }),
    );
    service.routes.set("POST /posts", () => ({ post: post({ id: "p4", author_name: "Ana" }) }));
    await showFeed();
    await userEvent.upload(screen.getByLabelText("Arquivo de vídeo"), mp4("jogada.mp4"));
    await screen.findByRole("button", { name: "Remover vídeo" });
    await userEvent.click(screen.getByRole("button", { name: "Publicar" }));
    const sending = await screen.findByRole("button", { name: "Enviando vídeo…" });
    expect((sending as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("progressbar", { name: "Envio do vídeo" }) as HTMLProgressElement).value).toBeCloseTo(0.42);
    expect(screen.getByText("42%")).toBeTruthy();
    finish("v-key");
    await screen.findByRole("listitem", { name: "Post de Ana" });
    expect(screen.queryByRole("progressbar")).toBeNull();
  });

  it("shows the upload's failure and keeps the text and the video for another try", async () => {
    serve([]);
    service.upload.mockRejectedValueOnce(new Error("Falha no upload do vídeo."));
    await showFeed();
    await userEvent.type(screen.getByRole("textbox", { name: "Texto do post" }), "olha isso");
    await userEvent.upload(screen.getByLabelText("Arquivo de vídeo"), mp4("jogada.mp4"));
    await screen.findByRole("button", { name: "Remover vídeo" });
    await userEvent.click(screen.getByRole("button", { name: "Publicar" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Falha no upload do vídeo.");
    expect(service.calls.some((c) => c.route === "POST /posts")).toBe(false);
    expect((screen.getByRole("textbox", { name: "Texto do post" }) as HTMLTextAreaElement).value).toBe("olha isso");
    expect(screen.getByRole("button", { name: "Remover vídeo" })).toBeTruthy();
  });

  it("publishes trimmed text, and keeps the button off for blank text", async () => {
    serve([]);
    service.routes.set("POST /posts", () => ({ post: post({ id: "p3", body: "oi" }) }));
    await showFeed();
    const publish = screen.getByRole("button", { name: "Publicar" }) as HTMLButtonElement;
    await userEvent.type(screen.getByRole("textbox", { name: "Texto do post" }), "   ");
    expect(publish.disabled).toBe(true);
    await userEvent.type(screen.getByRole("textbox", { name: "Texto do post" }), " oi ");
    await userEvent.click(publish);
    await screen.findByText("oi");
    expect(service.calls.find((c) => c.route === "POST /posts")!.body).toEqual({ squadId: "s1", body: "oi" });
  });

  it("deletes a post after the confirmation in the client's own dialog, and says when it could not", async () => {
    serve([post({ can_delete: true }), post({ id: "p9", author_name: "Carla", can_delete: false })]);
    await showFeed();
    render(<AskHost />);
    expect(screen.getAllByRole("button", { name: "Apagar post" })).toHaveLength(1);
    service.routes.set("DELETE /posts/p1", () => ({}));
    await userEvent.click(screen.getByRole("button", { name: "Apagar post" }));
    // "Cancelar" keeps the post; "Confirmar" deletes it.
    await userEvent.click(within(screen.getByRole("alertdialog", { name: "Apagar este post?" })).getByRole("button", { name: "Cancelar" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(service.calls.some((c) => c.route === "DELETE /posts/p1")).toBe(false);
    await userEvent.click(screen.getByRole("button", { name: "Apagar post" }));
    await userEvent.click(within(screen.getByRole("alertdialog", { name: "Apagar este post?" })).getByRole("button", { name: "Confirmar" }));
    await waitFor(() => expect(screen.queryByRole("listitem", { name: "Post de Bruno" })).toBeNull());
    cleanup();
    serve([post({ can_delete: true })]);
    service.routes.delete("DELETE /posts/p1");
    await showFeed();
    render(<AskHost />);
    await userEvent.click(screen.getByRole("button", { name: "Apagar post" }));
    await userEvent.keyboard("{Enter}");
    expect((await screen.findByRole("alert")).textContent).toBe("Não foi possível apagar.");
  });
});

describe("hours left of a video", () => {
  it.each([
    [30 * 60000, 1],
    [60 * 60000, 1],
    [60 * 60000 + 1, 2],
    [-5 * 60000, 0],
  ])("%d ms before the end reads %d h", (ms, hours) => {
    const now = 1_700_000_000_000;
    expect(hoursLeft(new Date(now + ms).toISOString(), now)).toBe(hours);
  });
});
