import { useEffect, useState } from "react";
import { loadOlderEvents, onRoomUpdate } from "../matrix/session";
import { MediaView } from "./MediaView";
import { buildMessageList, type ChatItem } from "./model";
import { galleryItems, shortDate, type GalleryFilter } from "./timeline";
import "./chatView.css";

const FILTERS: { id: GalleryFilter; label: string }[] = [
  { id: "all", label: "Tudo" },
  { id: "visual", label: "Fotos e vídeos" },
  { id: "files", label: "Arquivos" },
  { id: "audio", label: "Áudios" },
];

export function MediaGallery({ roomId, ready }: { roomId: string | null; ready: boolean }) {
  const [items, setItems] = useState<ChatItem[]>([]);
  const [filter, setFilter] = useState<GalleryFilter>("all");
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!roomId || !ready) {
      setItems([]);
      return;
    }
    setItems(buildMessageList(roomId));
    return onRoomUpdate((updated) => updated === roomId && setItems(buildMessageList(roomId)));
  }, [roomId, ready]);

  const older = async () => {
    if (!roomId) return;
    setBusy(true);
    try {
      await loadOlderEvents(roomId);
      setItems(buildMessageList(roomId));
    } finally {
      setBusy(false);
    }
  };

  const shown = galleryItems(items, filter);
  return (
    <section className="media-gallery" aria-label="Galeria">
      <div className="gallery-filters" role="group" aria-label="Filtro">
        {FILTERS.map((f) => (
          <button key={f.id} type="button" className="button" aria-pressed={filter === f.id} onClick={() => setFilter(f.id)}>
            {f.label}
          </button>
        ))}
        <button type="button" className="button" disabled={busy || !ready} onClick={() => void older()}>
          {busy ? "Buscando…" : "Buscar mais antigos"}
        </button>
      </div>
      {!ready ? (
        <p className="muted">Conectando à mensageria…</p>
      ) : shown.length === 0 ? (
        <div className="empty-state">
          <h2>Nada por aqui ainda</h2>
          <p className="muted">Fotos, vídeos e arquivos enviados no chat do squad aparecem aqui.</p>
        </div>
      ) : (
        <ul className="gallery-grid">
          {shown.map((item) => (
            <li key={item.id} className={item.kind === "image" || item.kind === "video" || item.kind === "sticker" ? "gallery-cell visual" : "gallery-cell wide"}>
              <MediaView item={item} />
              <span className="muted">
                {item.senderName} · {shortDate(item.ts)}
              </span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
