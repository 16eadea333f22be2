// What the call panel needs of the window's mini mode. The mini mode itself lives in its own module; the
// application root hands it over here, and until it does the panel's button has nothing to switch.
export interface MiniModeFacility {
  isMiniMode(): boolean;
  onMiniMode(listener: (on: boolean) => void): () => void;
  setMiniMode(on: boolean): Promise<void> | void;
}

const none: MiniModeFacility = {
  isMiniMode: () => false,
  onMiniMode: () => () => {},
  setMiniMode: () => {},
};

let facility: MiniModeFacility = none;

export function setMiniModeFacility(next: MiniModeFacility | null): void {
  facility = next ?? none;
}

export function miniModeFacility(): MiniModeFacility {
  return facility;
}
