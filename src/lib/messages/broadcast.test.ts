import { beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../storage/testing/memoryStorage';
import { broadcastKey, createList, deleteList, maxLists, readLists, sendBroadcast } from './broadcast';
import type { Conversation } from './conversation';
import { testSession } from './testing/store';

let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
});

describe('broadcast lists', () => {
  it('trims and cuts names, de-duplicates members, and refuses empty or eleventh lists', () => {
    const list = createList('me', `  ${'a'.repeat(40)} `, ['x', 'y', 'x', ...Array.from({ length: 60 }, (_, i) => `m${i}`)]);
    expect(list!.name).toBe('a'.repeat(30));
    expect(list!.members).toHaveLength(50);
    expect(list!.members.slice(0, 3)).toEqual(['x', 'y', 'm0']);
    expect(createList('me', '  ', ['x'])).toBeNull();
    expect(createList('me', 'boş', [])).toBeNull();
    for (let i = 1; i < maxLists; i++) createList('me', `l${i}`, ['x']);
    expect(createList('me', 'fazla', ['x'])).toBeNull();
    deleteList('me', list!.id);
    expect(readLists('me')).toHaveLength(maxLists - 1);
  });

  it('drops unreadable entries when reading', () => {
    storage.setItem(broadcastKey('me'), JSON.stringify([{ id: 'a', name: 'ok', members: [] }, { id: 1, name: 'x', members: [] }, { id: 'b', name: 'x' }, null]));
    expect(readLists('me').map((l) => l.id)).toEqual(['a']);
  });

  it('sends to the members with a conversation, 400 ms apart, and reports the skipped', async () => {
    const conversations: Conversation[] = [
      { id: 's-ayla', type: 'secret', peer: { id: 'ayla' } },
      { id: 'd-ayla', type: 'direct', peer: { id: 'ayla' } },
      { id: 's-bora', type: 'secret', peer: { id: 'bora' } },
    ];
    const events: string[] = [];
    const sender = {
      conversations: () => conversations,
      sendKind: (_s: unknown, kind: string, body: string, id: string) => {
        events.push(`${kind}:${body}:${id}`);
        return Promise.resolve();
      },
      wait: (ms: number) => {
        events.push(`wait ${ms}`);
        return Promise.resolve();
      },
    };
    const line = await sendBroadcast(sender, testSession(), { id: 'l', name: 'L', members: ['ayla', 'cem', 'bora'] }, '  selam  ');
    expect(events).toEqual(['text:selam:d-ayla', 'wait 400', 'text:selam:s-bora']);
    expect(line).toBe('2 kişiye gönderildi; sohbeti olmayan 1 kişi atlandı (önce onlarla sohbet başlat)');
    expect(await sendBroadcast(sender, testSession(), { id: 'l', name: 'L', members: ['ayla'] }, 'x'.repeat(2001))).toBeNull();
  });
});
