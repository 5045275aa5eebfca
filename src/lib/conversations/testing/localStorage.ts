import { afterEach, beforeEach, vi } from 'vitest';
import { MemoryStorage } from '../../storage/testing/memoryStorage';

/** Gives each test of the calling file a fresh memory `localStorage`, read through the returned getter, and real timers after it. */
export function useMemoryLocalStorage(): () => MemoryStorage {
  let storage = new MemoryStorage();
  beforeEach(() => {
    storage = new MemoryStorage();
    vi.stubGlobal('localStorage', storage);
  });
  afterEach(() => {
    vi.useRealTimers();
  });
  return () => storage;
}
