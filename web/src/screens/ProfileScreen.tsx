import { NotAvailable } from "./NotAvailable";

export default function ProfileScreen() {
  return <NotAvailable title="Perfil" icon="person" />;
}
