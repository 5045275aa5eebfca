import { currentSlot } from '../../accounts/runtime';
import { setAccountKeys } from '../../session/accountKeys';
import { loadVault, vaultCommit, vaultGet, vaultKeys, vaultRemove, vaultSet, vaultStatus } from '../../vault';
import { claimEncryptionState, encryptionLockName, type EncryptionOwnership, ownedStore } from '../encryptionOwner';
import { systemRandom } from '../primitives';
import type { CryptoContext } from '../secretStore';
import { accountKeysFor } from './accountKeys';
import { type VaultAccess, vaultSecretStore } from './vaultSecretStore';

export interface PageCrypto {
  ctx: CryptoContext;
  ownership: EncryptionOwnership;
  /** Resolves once this tab either owns the state (and has read it afresh) or knows another tab does. */
  settled(): Promise<void>;
  /** True while another tab of the slot holds the state (a vault that cannot be read is reported apart). */
  waiting(): boolean;
}

type Locks = Pick<LockManager, 'request' | 'query'>;

let page: PageCrypto | null = null;

/**
 * The owner must start from the record as the last owner left it: a tab that waited in the
 * queue still holds the state it loaded at start-up, and advancing that would reuse keys.
 */
function syncedOwnership(ownership: EncryptionOwnership, vault: VaultAccess): EncryptionOwnership {
  let synced = false;
  const ready = ownership.ready.then(async () => {
    await vault.load();
    synced = await vault.commit();
  });
  return {
    get owned() {
      return synced && ownership.owned;
    },
    ready,
    release: () => ownership.release(),
  };
}

/** Without cross-tab locks nothing can coordinate the tabs; the page then acts as the owner. */
const soleOwner: EncryptionOwnership = { owned: true, ready: Promise.resolve(), release: () => undefined };

async function heldElsewhere(locks: Locks, slot: number, claim: EncryptionOwnership): Promise<boolean> {
  try {
    const state = await locks.query();
    return !claim.owned && (state.held ?? []).some((lock) => lock.name === encryptionLockName(slot));
  } catch {
    return false;
  }
}

/** Claims this tab's slot's encryption state and gives sign-in the account's keys. */
export function installPageCrypto(deps: { locks: Locks | null; slot: number; vault: VaultAccess }): PageCrypto {
  const { locks, slot, vault } = deps;
  const claim = locks === null ? soleOwner : claimEncryptionState(locks, slot);
  const ownership = locks === null ? soleOwner : syncedOwnership(claim, vault);
  const settled = async (): Promise<void> => {
    if (locks === null || (await heldElsewhere(locks, slot, claim))) return;
    await ownership.ready;
  };
  const ctx: CryptoContext = { store: ownedStore(vaultSecretStore(vault), ownership), random: systemRandom };
  page = { ctx, ownership, settled, waiting: () => !claim.owned };
  setAccountKeys(accountKeysFor(ctx, settled));
  return page;
}

/** The page's encryption context, once installed at start-up. */
export function pageCrypto(): PageCrypto | null {
  return page;
}

const pageVault: VaultAccess = {
  load: loadVault,
  status: vaultStatus,
  get: vaultGet,
  set: vaultSet,
  remove: vaultRemove,
  keys: vaultKeys,
  commit: vaultCommit,
};

/** Start-up: this tab's slot, its vault and the browser's locks. */
export function installCryptoForPage(): PageCrypto {
  return installPageCrypto({ locks: globalThis.navigator?.locks ?? null, slot: currentSlot(), vault: pageVault });
}
