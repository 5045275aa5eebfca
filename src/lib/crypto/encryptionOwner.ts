import { CryptoError } from './errors';
import type { SecretStore } from './secretStore';

/**
 * Only one tab of an account slot may advance its chains and sender keys: two tabs starting
 * from the same stored state would encrypt with the same key and nonce. The owner holds an
 * exclusive Web Lock for as long as it lives; other tabs wait in the lock's queue and take
 * over when the owner goes away.
 */
export interface EncryptionOwnership {
  readonly owned: boolean;
  /** Resolves when this tab becomes the owner (at once when it already is). */
  readonly ready: Promise<void>;
  release(): void;
}

type LockRequester = Pick<LockManager, 'request'>;

export function encryptionLockName(slot: number): string {
  return `tavu.crypto.owner.${slot}`;
}

export function claimEncryptionState(locks: LockRequester, slot: number): EncryptionOwnership {
  let owned = false;
  let release: () => void = () => undefined;
  let becameOwner: () => void = () => undefined;
  const ready = new Promise<void>((resolve) => {
    becameOwner = resolve;
  });
  const held = new Promise<void>((resolve) => {
    release = resolve;
  });
  void locks
    .request(encryptionLockName(slot), { mode: 'exclusive' }, () => {
      owned = true;
      becameOwner();
      return held;
    })
    .catch(() => undefined)
    .finally(() => {
      owned = false;
    });
  return {
    get owned() {
      return owned;
    },
    ready,
    release: () => release(),
  };
}

/** The store as a non-owner tab sees it: readable, while every write fails with the reason. */
export function ownedStore(store: SecretStore, ownership: Pick<EncryptionOwnership, 'owned'>): SecretStore {
  const refuse = (): Promise<never> => Promise.reject(new CryptoError('encryption state owned by another tab'));
  return {
    get: (key) => store.get(key),
    keys: (prefix) => store.keys(prefix),
    set: (key, value) => (ownership.owned ? store.set(key, value) : refuse()),
    remove: (key) => (ownership.owned ? store.remove(key) : refuse()),
  };
}
