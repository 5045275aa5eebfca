// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { useMemorySlots } from '../../lib/accounts/testing/memorySlots';
import { keyNotices } from '../../lib/crypto/wiring/notices';
import { installPageCrypto } from '../../lib/crypto/wiring/pageCrypto';
import { claimEncryptionState } from '../../lib/crypto/encryptionOwner';
import { FakeLocks } from '../../lib/crypto/testing/fakeLocks';
import { MemorySecretStore } from '../../lib/crypto/testing/memorySecretStore';
import { installPlainBrowser } from '../../lib/desktop/testing/fakeHostBridge';
import { setAccountKeys } from '../../lib/session/accountKeys';
import type { Session } from '../../lib/session/record';
import { fakeService, sessionFor } from '../../lib/session/testing/fakeService';
import type { VaultAccess } from '../../lib/crypto/wiring/vaultSecretStore';
import { useKeyDuties } from './useKeyDuties';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => setAccountKeys(null));

/** A vault that is only memory: enough for the hook, which never looks inside. */
function memoryVault(): VaultAccess {
  const store = new MemorySecretStore();
  return {
    load: async () => undefined,
    status: () => 'memory-only',
    get: (k) => store.entries.get(k) ?? null,
    set: (k, v) => void store.entries.set(k, v),
    remove: (k) => void store.entries.delete(k),
    keys: (p) => [...store.entries.keys()].filter((k) => k.startsWith(p)),
    commit: async () => true,
  };
}

function Notice({ session }: { session: Session }) {
  return <p>{useKeyDuties(session) ?? 'none'}</p>;
}

describe('the main screen’s key notice', () => {
  it('says why this tab cannot send while another owns the keys, and clears when it takes over', async () => {
    installPlainBrowser();
    const session = sessionFor('u1', 'r1');
    useMemorySlots(0, { 'tavu.session': JSON.stringify(session) });
    fakeService({});
    const locks = new FakeLocks();
    const other = claimEncryptionState(locks.asLockManager(), 0);
    await other.ready;
    installPageCrypto({ locks: locks.asLockManager(), slot: 0, vault: memoryVault() });

    const host = document.createElement('div');
    const root = createRoot(host);
    await act(async () => root.render(<Notice session={session} />));
    expect(host.textContent).toBe(keyNotices.notOwner);

    await act(async () => {
      other.release();
      await new Promise((resolve) => setTimeout(resolve, 10));
    });
    expect(host.textContent).toBe('none');
    act(() => root.unmount());
  });
});
