// What the call panel needs of the window's mini mode; the application root hands the window's own in.
export interface MiniModeFacility {
  isMiniMode(): boolean;
  onMiniMode(listener: (on: boolean) => void): () => void;
  setMiniMode(on: boolean): Promise<void> | void;
}
