import { databaseSuffix } from '../accounts/names';
import { currentSlot } from '../accounts/runtime';
import { fetchHostVaultSecret } from '../desktop';
import { localStore } from '../storage/local';
import { Vault, type VaultStatus } from './vault';

export { isVaultKey } from './keys';
export type { VaultStatus };

let vault: Vault | null = null;

function pageVault(): Vault {
  if (vault === null) {
    vault = new Vault({
      indexedDB: globalThis.indexedDB ?? null,
      subtle: globalThis.crypto?.subtle ?? null,
      hostSecret: fetchHostVaultSecret,
      plain: localStore,
      locks: globalThis.navigator?.locks ?? null,
      lockName: `tavu.vault.write${databaseSuffix(currentSlot())}`,
      writeDelayMs: 250,
    });
    if (typeof document !== 'undefined') {
      const flush = () => void vault?.flushPending();
      window.addEventListener('pagehide', flush);
      document.addEventListener('visibilitychange', () => {
        if (document.visibilityState === 'hidden') flush();
      });
    }
  }
  return vault;
}

/** Opens the vault once per page; every later call returns the same completion. */
export const loadVault = (): Promise<void> => pageVault().load();
export const vaultStatus = (): VaultStatus => pageVault().status();
export const vaultGet = (key: string): string | null => pageVault().get(key);
export const vaultSet = (key: string, value: string): void => pageVault().set(key, value);
export const vaultRemove = (key: string): void => pageVault().remove(key);
export const vaultRemoveByPrefix = (prefix: string): void => pageVault().removeByPrefix(prefix);
export const vaultFlushNow = (): Promise<void> => pageVault().flushNow();
/** Writes at once; true when the record holds every change made so far. */
export const vaultCommit = (): Promise<boolean> => pageVault().commit();
export const vaultKeys = (prefix: string): string[] => pageVault().keys(prefix);
export const vaultSnapshot = (): Record<string, string> => pageVault().snapshot();
export const vaultReplaceSensitive = (entries: Record<string, string>): void => pageVault().replaceSensitive(entries);
export const vaultClearSensitive = (): void => pageVault().clearSensitive();
export const cachePut = (key: string, text: string): Promise<boolean> => pageVault().cachePut(key, text);
export const cacheGet = (key: string): Promise<string | null> => pageVault().cacheGet(key);
export const cacheDeletePrefix = (prefix: string): Promise<void> => pageVault().cacheDeletePrefix(prefix);
