import { describe, expect, it } from 'vitest';
import { localStore } from '../storage/local';
import { migrateStorageKeys, mergeStoredValues } from './migration';
import { useMemorySlots } from './testing/memorySlots';

describe('mergeStoredValues', () => {
  it.each([
    ['[1,2]', '[3]', '[1,2,3]'],
    ['{"a":1,"b":1}', '{"b":2}', '{"a":1,"b":2}'],
    ['[1]', '{"a":1}', '{"a":1}'],
    ['not json', '[3]', '[3]'],
    ['"x"', '"y"', '"y"'],
  ])('old %s with new %s gives %s', (older, newer, merged) => {
    expect(mergeStoredValues(older, newer)).toBe(merged);
  });
});

describe('migrateStorageKeys', () => {
  it('merges favourites, lets an existing session win and moves an absent one', () => {
    const { local } = useMemorySlots(0, {
      'calandra.favs': '["a","b"]',
      'tavu.favs': '["c"]',
      'calandra.session': 'old',
      'tavu.session': 'new',
      'calandra.pendingLogouts.v1': '[{"refreshToken":"r"}]',
    });
    migrateStorageKeys(localStore);
    expect(local.entries()).toEqual({
      'tavu.favs': '["a","b","c"]',
      'tavu.session': 'new',
      'tavu.pendingLogouts.v1': '[{"refreshToken":"r"}]',
    });
  });

  it('works in the namespace it is given and goes on after a failing row', () => {
    const { local } = useMemorySlots(0, { 'calandra.session': 's', 'calandra.favs': '[1]' });
    let failed = false;
    migrateStorageKeys({
      ...localStore,
      set(key, value) {
        if (key === 'tavu.session' && !failed) {
          failed = true;
          throw new Error('quota');
        }
        local.setItem(key, value);
      },
    });
    expect(local.entries()).toEqual({ 'calandra.session': 's', 'tavu.favs': '[1]' });
  });
});
