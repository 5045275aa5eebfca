// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { localStore } from '../storage/local';
import { installAccountSlots } from './install';
import { currentSlot } from './runtime';

// Installation patches the page's Storage once for the life of the page: one page, one test.
describe('installing the slot namespace in a page', () => {
  it('gives the tab its slot keys and reloads it when another tab removes the slot', () => {
    localStorage.setItem('tavu.accounts.v1', JSON.stringify({ active: 0, slots: [{ slot: 0 }, { slot: 2 }] }));
    localStorage.setItem('@acct2/tavu.session', 'slot two');
    localStorage.setItem('tavu.session', 'slot zero');
    sessionStorage.setItem('tavu.accounts.tab', '2');
    const reload = vi.fn();

    expect(installAccountSlots({ window, reload })).toBe(2);
    expect(currentSlot()).toBe(2);
    expect(localStore.get('tavu.session')).toBe('slot two');
    localStore.set('tavu.lang', 'en');
    expect(localStorage.length).toBe(2);

    const seen: (string | null)[] = [];
    window.addEventListener('storage', (e) => seen.push(e.key));
    window.dispatchEvent(new StorageEvent('storage', { key: '@acct2/tavu.lang', newValue: 'ar' }));
    window.dispatchEvent(new StorageEvent('storage', { key: 'tavu.session', newValue: 'x' }));
    expect(seen).toEqual(['tavu.lang']);

    const kept = JSON.stringify({ active: 0, slots: [{ slot: 0 }, { slot: 2 }, { slot: 3 }] });
    window.dispatchEvent(new StorageEvent('storage', { key: 'tavu.accounts.v1', newValue: kept }));
    expect(reload).not.toHaveBeenCalled();
    const removed = JSON.stringify({ active: 0, slots: [{ slot: 0 }] });
    window.dispatchEvent(new StorageEvent('storage', { key: 'tavu.accounts.v1', newValue: removed }));
    expect(reload).toHaveBeenCalledOnce();
  });
});
