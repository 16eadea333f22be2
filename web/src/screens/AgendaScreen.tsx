import { NotAvailable } from "./NotAvailable";

export default function AgendaScreen() {
  return <NotAvailable title="Agenda" icon="calendar" />;
}
