import { NotAvailable } from "./NotAvailable";

export function NewsScreen() {
  return <NotAvailable title="Notícias" icon="news" />;
}
