// The clips saved while the page runs: each plays from its own bytes, as a video of its one type at a blob
// address, and can be shown in its folder.
import { useEffect, useState } from "react";
import { type SavedClip, onClips, readClip, revealClip } from "./clips";
import "./clips.css";

function usePlayback(): [{ path: string; url: string } | null, (path: string | null) => Promise<void>, string | null] {
  const [playing, setPlaying] = useState<{ path: string; url: string } | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => () => void (playing && URL.revokeObjectURL(playing.url)), [playing]);
  const play = async (path: string | null) => {
    setError(null);
    if (!path) return setPlaying(null);
    try {
      const url = URL.createObjectURL(await readClip(path));
      setPlaying({ path, url });
    } catch (e) {
      setPlaying(null);
      setError(e instanceof Error && e.message ? e.message : typeof e === "string" && e ? e : "Não foi possível abrir o clipe.");
    }
  };
  return [playing, play, error];
}

export function ClipList() {
  const [clips, setClips] = useState<readonly SavedClip[]>([]);
  const [playing, play, error] = usePlayback();
  useEffect(() => onClips(setClips), []);
  if (clips.length === 0) return null;
  return (
    <section className="clip-list panel" aria-label="Clipes salvos">
      <strong>Clipes salvos</strong>
      {error ? (
        <p className="page-line error" role="alert">
          {error}
        </p>
      ) : null}
      <ul>
        {clips.map((clip) => (
          <li key={clip.path}>
            <span className="clip-name">{clip.fileName}</span>
            <button type="button" className="button" onClick={() => void play(playing?.path === clip.path ? null : clip.path)}>
              {playing?.path === clip.path ? "Fechar" : "Assistir"}
            </button>
            <button type="button" className="button" onClick={() => void revealClip(clip.path)}>
              Mostrar na pasta
            </button>
            {playing?.path === clip.path ? <video className="clip-video" src={playing.url} controls autoPlay aria-label={clip.fileName} /> : null}
          </li>
        ))}
      </ul>
    </section>
  );
}
