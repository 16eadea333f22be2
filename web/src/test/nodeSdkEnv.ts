// What the real SDK needs of a browser when a test runs it under Node: page storage, and
// Promise.withResolvers (in every browser the client supports; Node has it from 22 on). Imported for its
// effect, before the SDK starts.
export class MemoryStorage {
  private map = new Map<string, string>();
  getItem(key: string) {
    return this.map.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.map.set(key, String(value));
  }
  removeItem(key: string) {
    this.map.delete(key);
  }
  clear() {
    this.map.clear();
  }
}

const promiseWithResolvers = Promise as unknown as { withResolvers?: () => unknown };
promiseWithResolvers.withResolvers ??= () => {
  let resolve: unknown;
  let reject: unknown;
  const promise = new Promise((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
};
(globalThis as { localStorage?: unknown }).localStorage = new MemoryStorage();
(globalThis as { sessionStorage?: unknown }).sessionStorage = new MemoryStorage();
