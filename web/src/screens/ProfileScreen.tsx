import { useEffect, useRef, useState } from "react";
import { readUser, type User } from "../auth/user";
import { BlockedTab } from "../profile/BlockedTab";
import { PrivacyTab } from "../profile/PrivacyTab";
import { ProfileEditor } from "../profile/ProfileEditor";
import { ProfilePreview } from "../profile/ProfilePreview";
import { PHOTO_MAX_BYTES, PHOTO_TOO_BIG, PHOTO_TYPES, readPrivacy, readProfile, type PrivacyRule, type PrivacyState, type Profile } from "../profile/profileData";
import { profileProblem, profileValues, saveProfile, type ProfileValues } from "../profile/saveProfile";
import { apiRequest, errorText } from "../service/api";
import "../profile/profile.css";

const SUCCESS_MS = 3000;

export interface ProfileScreenProps {
  user: User;
  /** Replaces the signed-in user with a fresh record. */
  onUser: (user: User) => void;
}

type ProfileTab = "edit" | "privacy" | "blocked";

const TABS: readonly { id: ProfileTab; label: string }[] = [
  { id: "edit", label: "Editar perfil" },
  { id: "privacy", label: "Privacidade" },
  { id: "blocked", label: "Bloqueados" },
];

function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === "string" ? resolve(reader.result) : reject(new Error("Não foi possível ler a foto.")));
    reader.onerror = () => reject(new Error("Não foi possível ler a foto."));
    reader.readAsDataURL(file);
  });
}

export default function ProfileScreen({ user, onUser }: ProfileScreenProps) {
  const [edit, setEdit] = useState<Profile | null>(null);
  const [privacy, setPrivacy] = useState<PrivacyState>({ rules: {}, blocked: [] });
  const [tab, setTab] = useState<ProfileTab>("edit");
  const [success, setSuccess] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const picker = useRef<HTMLInputElement | null>(null);
  const userRef = useRef(user);
  useEffect(() => {
    userRef.current = user;
  }, [user]);

  useEffect(() => {
    let alive = true;
    setEdit(null);
    apiRequest("/auth/me").then(
      (answer) => alive && setEdit(readProfile({ ...userRef.current, ...(readUser(answer.user) ?? {}) })),
      () => alive && setEdit(readProfile(userRef.current)),
    );
    apiRequest("/privacy").then(
      (answer) => alive && setPrivacy(readPrivacy(answer)),
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, [user.id]);

  // A success line floats over the page and goes by itself; an error stays until it is read and closed.
  const successTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (successTimer.current && clearTimeout(successTimer.current)), []);
  const tell = (text: string, ok: boolean) => {
    setSuccess(ok ? text : null);
    setError(ok ? null : text);
    if (successTimer.current) clearTimeout(successTimer.current);
    successTimer.current = ok ? setTimeout(() => setSuccess(null), SUCCESS_MS) : null;
  };

  const save = async (values: ProfileValues, text: string) => {
    setSaving(true);
    const result = await saveProfile(values, text, onUser);
    setSaving(false);
    tell(result.text, result.ok);
  };

  const saveAll = () => {
    if (!edit) return;
    const problem = profileProblem(edit);
    if (problem) return tell(problem, false);
    void save(profileValues(edit), "Perfil salvo.");
  };

  const pickPhoto = async (file: File | undefined) => {
    if (!file) return;
    if (file.size > PHOTO_MAX_BYTES) return tell(PHOTO_TOO_BIG, false);
    try {
      const dataUrl = await readAsDataUrl(file);
      const answer = await apiRequest<{ url?: unknown }>("/uploads/avatar", { method: "POST", body: { dataUrl } });
      if (typeof answer.url !== "string") throw new Error("Não foi possível enviar a foto.");
      const url = answer.url;
      setEdit((current) => (current ? { ...current, avatar_url: url } : current));
      await save({ avatarUrl: url }, "Foto atualizada.");
    } catch (failure) {
      tell(errorText(failure, "Não foi possível enviar a foto."), false);
    }
  };

  const choose = (key: string, rule: PrivacyRule) => {
    apiRequest(`/privacy/${encodeURIComponent(key)}`, { method: "PUT", body: { rule } }).then(
      () => {
        setPrivacy((p) => ({ ...p, rules: { ...p.rules, [key]: rule } }));
        setError(null);
      },
      (failure: unknown) => tell(errorText(failure, "Não foi possível salvar."), false),
    );
  };

  const unblock = (personId: string) => {
    apiRequest(`/blocks/${encodeURIComponent(personId)}`, { method: "DELETE" }).then(
      () => {
        setPrivacy((p) => ({ ...p, blocked: p.blocked.filter((b) => b.id !== personId) }));
        setError(null);
      },
      (failure: unknown) => tell(errorText(failure, "Não foi possível desbloquear."), false),
    );
  };

  return (
    <section className="page pf-screen" aria-labelledby="profile-title">
      <header className="page-head">
        <h1 id="profile-title">Perfil</h1>
        <div className="pf-tabs" role="tablist" aria-label="Partes do perfil">
          {TABS.map((t) => (
            <button key={t.id} type="button" role="tab" aria-selected={tab === t.id} className="pf-tab" onClick={() => setTab(t.id)}>
              {t.label}
            </button>
          ))}
        </div>
      </header>
      {success ? (
        <p className="pf-success" role="status" onClick={() => setSuccess(null)}>
          {success}
        </p>
      ) : null}
      {error ? (
        <p className="pf-error" role="alert" onClick={() => setError(null)}>
          {error}
        </p>
      ) : null}
      {!edit ? (
        <p className="muted">Carregando perfil…</p>
      ) : (
        <div className="pf-layout">
          <div className="pf-main">
            {tab === "edit" ? <ProfileEditor edit={edit} onChange={setEdit} onSave={(v, t) => void save(v, t)} onSaveAll={saveAll} saving={saving} /> : null}
            {tab === "privacy" ? <PrivacyTab rules={privacy.rules} onChoose={choose} /> : null}
            {tab === "blocked" ? <BlockedTab blocked={privacy.blocked} onUnblock={(p) => unblock(p.id)} /> : null}
          </div>
          <ProfilePreview edit={edit} onPickPhoto={() => picker.current?.click()} onResult={tell} />
          <input
            ref={picker}
            type="file"
            accept={PHOTO_TYPES}
            hidden
            aria-label="Foto de perfil"
            onChange={(e) => {
              const file = e.target.files?.[0];
              e.target.value = "";
              void pickPhoto(file);
            }}
          />
        </div>
      )}
    </section>
  );
}
