// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../storage/testing/memoryStorage';
import { slotStorageChange, wrapStorageClass, wrapStorageEvents } from './namespace';

/** A fresh Storage class per test, so wrapping its prototype touches nothing else. */
function slotStores(slot: number, raw: Record<string, string>) {
  class SlotStorage extends MemoryStorage {}
  const store = new SlotStorage();
  for (const [k, v] of Object.entries(raw)) store.setItem(k, v);
  const unwrapped = wrapStorageClass(SlotStorage.prototype, slot)(store);
  return { store, unwrapped };
}

const mixed = {
  'tavu.session': 's0',
  '@acct2/tavu.session': 's2',
  '@acct2/tavu.lang': 'en',
  '@acct3/tavu.session': 's3',
  'tavu.accounts.v1': '{}',
  'tavu.accounts.tab': '2',
};

function enumerate(store: Storage): string[] {
  const keys: string[] = [];
  for (let i = 0; i < store.length; i++) keys.push(store.key(i) ?? '?');
  return keys.sort();
}

describe('slot key namespacing', () => {
  it.each([
    [0, ['tavu.session']],
    [2, ['tavu.lang', 'tavu.session']],
    [3, ['tavu.session']],
  ])('slot %i enumerates only its own keys, without prefix', (slot, keys) => {
    const { store } = slotStores(slot, mixed);
    expect(enumerate(store)).toEqual(keys);
    expect(store.length).toBe(keys.length);
  });

  it('reads and writes under the prefix; shared keys stay plain', () => {
    const { store, unwrapped } = slotStores(2, mixed);
    expect(store.getItem('tavu.session')).toBe('s2');
    store.setItem('tavu.theme', 'classic');
    store.setItem('tavu.accounts.tab', '3');
    store.removeItem('tavu.lang');
    expect(unwrapped.get('@acct2/tavu.theme')).toBe('classic');
    expect(unwrapped.get('tavu.accounts.tab')).toBe('3');
    expect(unwrapped.get('@acct2/tavu.lang')).toBeNull();
    expect(unwrapped.get('tavu.theme')).toBeNull();
  });

  it('clear removes only the slot own keys', () => {
    const { store, unwrapped } = slotStores(2, mixed);
    store.clear();
    expect(unwrapped.count()).toBe(4);
    expect(unwrapped.get('tavu.session')).toBe('s0');
    expect(unwrapped.get('@acct2/tavu.session')).toBeNull();
  });
});

describe('storage-change notifications', () => {
  it.each([
    [2, '@acct2/tavu.session', { deliver: true, key: 'tavu.session' }],
    [2, 'tavu.session', { deliver: false, key: null }],
    [0, 'tavu.session', { deliver: true, key: 'tavu.session' }],
    [0, '@acct2/tavu.session', { deliver: false, key: null }],
    [2, 'tavu.accounts.v1', { deliver: false, key: null }],
    [2, null, { deliver: true, key: null }],
  ])('slot %i, raw key %j → %j', (slot, key, expected) => {
    expect(slotStorageChange(slot, key)).toEqual(expected);
  });

  it('delivers own changes without prefix to wrapped listeners, and removing a listener removes it', () => {
    const target = new EventTarget() as unknown as Window;
    wrapStorageEvents(target, 2);
    const seen: (string | null)[] = [];
    const listener = (e: Event) => seen.push((e as StorageEvent).key);
    target.addEventListener('storage', listener);
    for (const key of ['@acct2/tavu.session', '@acct3/tavu.session', 'tavu.lang', 'tavu.accounts.v1']) {
      target.dispatchEvent(new StorageEvent('storage', { key, newValue: 'x' }));
    }
    target.dispatchEvent(new StorageEvent('storage', { key: null }));
    expect(seen).toEqual(['tavu.session', null]);

    target.removeEventListener('storage', listener);
    const other = vi.fn();
    target.addEventListener('click', other);
    target.dispatchEvent(new StorageEvent('storage', { key: '@acct2/tavu.session' }));
    target.dispatchEvent(new Event('click'));
    expect(seen).toHaveLength(2);
    expect(other).toHaveBeenCalledOnce();
  });
});
