import type { ReactNode } from "react";
import { Icon } from "../ui/Icon";

export interface NotAvailableProps {
  title: string;
  icon?: string;
  children?: ReactNode;
}

/** A screen that a later version brings: it says so plainly instead of pretending to work. */
export function NotAvailable({ title, icon = "clock", children }: NotAvailableProps) {
  return (
    <section className="page not-available" aria-labelledby="screen-title">
      <header className="page-head">
        <h1 id="screen-title">{title}</h1>
      </header>
      <div className="not-available-note" role="note">
        <Icon name={icon} size={28} />
        <p>Esta tela ainda não está disponível nesta versão do Mirevalta.</p>
      </div>
      {children}
    </section>
  );
}
