import { useRef, useState, type FormEvent } from "react";
import { TitleBar } from "../ui/TitleBar";
import { Icon } from "../ui/Icon";
import { errorText } from "../service/api";
import { loginWithOAuth, type CancelFlag, type Provider } from "./oauth";
import { completeSignIn, loginWithPassword } from "./session";

const PROVIDER_NAME: Record<Provider, string> = { google: "Google", discord: "Discord" };
const FAILED = "Não foi possível entrar.";

const POINTS = [
  { icon: "headset", title: "Sala de voz com apertar para falar", text: "Fale sem sair do jogo, com compartilhamento de tela." },
  { icon: "chat", title: "As mesmas conversas do celular", text: "Mensagens criptografadas, sincronizadas nos dois apps." },
  { icon: "bolt", title: "Bips e partidas no mesmo lugar", text: "Chame o squad e confirme presença com um clique." },
];

export function LoginScreen() {
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [showPassword, setShowPassword] = useState(false);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [waiting, setWaiting] = useState<Provider | null>(null);
  const attempt = useRef<CancelFlag | null>(null);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || waiting) return;
    setError("");
    setBusy(true);
    try {
      await completeSignIn(await loginWithPassword(email, password));
    } catch (failure) {
      setError(errorText(failure, FAILED));
      setBusy(false);
    }
  };

  const startOAuth = async (provider: Provider) => {
    if (busy || waiting) return;
    const flag: CancelFlag = { cancelled: false };
    attempt.current = flag;
    setError("");
    setWaiting(provider);
    try {
      await completeSignIn(await loginWithOAuth(provider, flag));
    } catch (failure) {
      if (flag.cancelled) return;
      setError(errorText(failure, FAILED));
    } finally {
      if (attempt.current === flag) {
        attempt.current = null;
        setWaiting(null);
      }
    }
  };

  const cancel = () => {
    if (attempt.current) attempt.current.cancelled = true;
    attempt.current = null;
    setWaiting(null);
  };

  return (
    <div className="window-frame">
      <TitleBar />
      <main className="login">
        <section className="login-side">
          <div className="login-brand">
            <img src="/logo.png" alt="" width={48} height={48} />
            <span>Mirevalta</span>
          </div>
          <h1>Seu squad, ao vivo. Agora no PC.</h1>
          <ul className="login-points">
            {POINTS.map((point) => (
              <li key={point.title}>
                <Icon name={point.icon} size={22} />
                <div>
                  <strong>{point.title}</strong>
                  <span>{point.text}</span>
                </div>
              </li>
            ))}
          </ul>
          <small>Mirevalta para Windows</small>
        </section>
        <form className="login-form" onSubmit={(e) => void submit(e)} noValidate={false}>
          <h2>Entrar</h2>
          <p className="muted">Use a mesma conta do app do celular.</p>
          <div className="field">
            <label htmlFor="login-email">E-mail</label>
            <input
              id="login-email"
              type="email"
              autoComplete="email"
              autoFocus
              required
              value={email}
              onChange={(e) => setEmail(e.target.value)}
            />
          </div>
          <div className="field">
            <label htmlFor="login-password">Senha</label>
            <span className="password">
              <input
                id="login-password"
                type={showPassword ? "text" : "password"}
                autoComplete="current-password"
                required
                value={password}
                onChange={(e) => setPassword(e.target.value)}
              />
              <button
                type="button"
                className="icon-button"
                aria-label={showPassword ? "Esconder senha" : "Mostrar senha"}
                onClick={() => setShowPassword((v) => !v)}
              >
                <Icon name={showPassword ? "eyeOff" : "eye"} />
              </button>
            </span>
          </div>
          <p className="form-error" role="alert">
            {error}
          </p>
          <button type="submit" className="button primary wide" disabled={busy || waiting !== null}>
            {busy ? "Entrando…" : "Entrar"}
          </button>
          <div className="divider">
            <span>ou</span>
          </div>
          {waiting ? (
            <div className="oauth-waiting">
              <span className="spinner" aria-hidden="true" />
              <p>Termine o login com {PROVIDER_NAME[waiting]} no navegador. O Mirevalta entra sozinho.</p>
              <button type="button" className="button" onClick={cancel}>
                Cancelar
              </button>
            </div>
          ) : (
            <div className="oauth-buttons">
              {(["google", "discord"] as const).map((provider) => (
                <button
                  key={provider}
                  type="button"
                  className="button"
                  disabled={busy}
                  onClick={() => void startOAuth(provider)}
                >
                  {PROVIDER_NAME[provider]}
                </button>
              ))}
            </div>
          )}
          <p className="muted small">Ainda não tem conta? Entre com Google ou Discord, ou crie pelo app do celular.</p>
        </form>
      </main>
    </div>
  );
}
