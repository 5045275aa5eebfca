import type { VaultStatus } from '../../vault';
import { CryptoError } from '../errors';
import type { SecretStore } from '../secretStore';

/** The vault operations key storage needs; the page's vault and a test's own instance both fit. */
export interface VaultAccess {
  load(): Promise<void>;
  status(): VaultStatus;
  get(key: string): string | null;
  set(key: string, value: string): void;
  remove(key: string): void;
  keys(prefix: string): string[];
  commit(): Promise<boolean>;
}

/**
 * Key material over the vault. A change resolves only once the encrypted record holds it, and
 * is taken back when the write fails, so nothing unsaved can be read back and published later.
 */
export function vaultSecretStore(vault: VaultAccess): SecretStore {
  const readable = async (): Promise<void> => {
    await vault.load();
    // A record no key opens may hold this device's keys: it must never read as "no keys yet".
    if (vault.status() === 'unopenable') throw new CryptoError('vault record unreadable');
  };

  const change = async (key: string, apply: () => void): Promise<void> => {
    await readable();
    const before = vault.get(key);
    apply();
    if (await vault.commit()) return;
    if (before === null) vault.remove(key);
    else vault.set(key, before);
    throw new CryptoError('vault write failed', { key });
  };

  return {
    get: async (key) => {
      await readable();
      return vault.get(key) ?? undefined;
    },
    set: (key, value) => change(key, () => vault.set(key, value)),
    remove: (key) => change(key, () => vault.remove(key)),
    keys: async (prefix) => {
      await readable();
      return vault.keys(prefix);
    },
  };
}
