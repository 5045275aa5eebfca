/**
 * The vault as this layer needs it. `set` and `remove` resolve only once the write is confirmed,
 * so keys are never published before they are saved; `get` rejects when a record exists but
 * cannot be read, which is different from an absent record.
 */
export interface SecretStore {
  get(key: string): Promise<string | undefined>;
  set(key: string, value: string): Promise<void>;
  remove(key: string): Promise<void>;
  keys(prefix: string): Promise<string[]>;
}

/** Storage, randomness and time for one account slot's keys. */
export interface CryptoContext {
  store: SecretStore;
  random: (length: number) => Uint8Array;
}

/**
 * Takes a plaintext just before the state that spent its key is saved: what it writes to the same
 * vault goes out in that save, so a reload never keeps the spent key without the plaintext.
 */
export type KeepPlaintext = (plaintext: string) => void;

const queues = new WeakMap<SecretStore, Promise<unknown>>();

/**
 * Runs state-changing operations on one store one after another: each reads, changes and writes
 * whole records across awaits, and two interleaved runs would reuse a chain key.
 */
export function serialized<T>(store: SecretStore, operation: () => Promise<T>): Promise<T> {
  const previous = queues.get(store) ?? Promise.resolve();
  const run = previous.then(operation, operation);
  queues.set(
    store,
    run.catch(() => undefined),
  );
  return run;
}
