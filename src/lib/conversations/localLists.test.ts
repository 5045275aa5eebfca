import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Conversation } from '../messages/conversation';
import { MemoryStorage } from '../storage/testing/memoryStorage';
import { readFavourites, toggleFavourite } from './favourites';
import { createFolder, deleteFolder, readFolders, toggleFolderChat } from './folders';
import { hideChat, unhideChat, withoutHiddenChats } from './hiddenChats';

let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
});

describe('favourites', () => {
  it('toggles and keeps the map under "tavu.favs"', () => {
    toggleFavourite('c1');
    toggleFavourite('c2');
    toggleFavourite('c1');
    expect([...readFavourites()]).toEqual(['c2']);
    expect(JSON.parse(storage.getItem('tavu.favs')!)).toEqual({ c2: true });
  });

  it('reads an unreadable value as none', () => {
    storage.setItem('tavu.favs', '[1,2');
    expect(readFavourites().size).toBe(0);
  });
});

describe('folders', () => {
  it('trims and cuts names to 24 characters and keeps them per user', () => {
    createFolder('me', '  Çok uzun bir klasör adı burada  ', 'f1');
    expect(readFolders('me')).toEqual([{ id: 'f1', name: 'Çok uzun bir klasör adı ', chats: [] }]);
    expect(readFolders('other')).toEqual([]);
  });

  it.each([
    ['an empty name', '   '],
    ['a name equal under Turkish case rules', 'İŞ'],
    ['the same name after trimming', ' iş '],
  ])('refuses %s', (_name, text) => {
    createFolder('me', 'iş', 'f1');
    expect(createFolder('me', text, 'f2')).toBeNull();
    expect(readFolders('me').map((f) => f.id)).toEqual(['f1']);
  });

  it('"İş" cannot sit next to "iş", but "Is" can', () => {
    createFolder('me', 'iş', 'f1');
    expect(createFolder('me', 'İş', 'f2')).toBeNull();
    expect(createFolder('me', 'Is', 'f3')?.map((f) => f.name)).toEqual(['iş', 'Is']);
  });

  it('the eleventh folder is not created', () => {
    for (let i = 0; i < 10; i++) expect(createFolder('me', `F${i}`, `f${i}`)).not.toBeNull();
    expect(createFolder('me', 'F10', 'f10')).toBeNull();
    expect(readFolders('me')).toHaveLength(10);
  });

  it('adding a chat toggles its membership; deleting a folder leaves the others', () => {
    createFolder('me', 'A', 'a');
    createFolder('me', 'B', 'b');
    toggleFolderChat('me', 'a', 'c1');
    toggleFolderChat('me', 'a', 'c2');
    toggleFolderChat('me', 'a', 'c1');
    expect(readFolders('me').find((f) => f.id === 'a')!.chats).toEqual(['c2']);
    expect(deleteFolder('me', 'a').map((f) => f.id)).toEqual(['b']);
  });

  it('a storage that refuses writes changes nothing and raises nothing', () => {
    storage.failWrites = true;
    expect(() => createFolder('me', 'A', 'a')).not.toThrow();
    expect(readFolders('me')).toEqual([]);
  });
});

describe('hidden chats', () => {
  const chat = (last: string | null): Conversation => ({ id: 'c1', type: 'direct', last_message_at: last });
  const other: Conversation = { id: 'c2', type: 'direct' };

  it('stay hidden while the list shows no newer message, and return for good once it does', () => {
    hideChat('me', chat('2026-01-01T10:00:00.000Z'));
    expect(withoutHiddenChats('me', [chat('2026-01-01T10:00:00.000Z'), other]).map((c) => c.id)).toEqual(['c2']);
    expect(withoutHiddenChats('other-user', [chat('2026-01-01T10:00:00.000Z')])).toHaveLength(1);
    // The same instant written differently is not newer.
    expect(withoutHiddenChats('me', [chat('2026-01-01T10:00:00Z')])).toHaveLength(0);
    expect(withoutHiddenChats('me', [chat('2026-01-01T10:00:01Z')])).toHaveLength(1);
    expect(withoutHiddenChats('me', [chat('2026-01-01T10:00:00Z')])).toHaveLength(1);
  });

  it('a chat hidden without messages returns with its first one', () => {
    hideChat('me', chat(null));
    expect(withoutHiddenChats('me', [chat(null)])).toHaveLength(0);
    expect(withoutHiddenChats('me', [chat('2026-01-01T00:00:00Z')])).toHaveLength(1);
  });

  it('an older entry of true stays hidden until a message arrives live', () => {
    storage.setItem('tavu.hiddenChats.me', JSON.stringify({ c1: true, c2: 7 }));
    expect(withoutHiddenChats('me', [chat('2030-01-01T00:00:00Z'), other]).map((c) => c.id)).toEqual(['c2']);
    unhideChat('me', 'c1');
    expect(withoutHiddenChats('me', [chat(null)])).toHaveLength(1);
  });
});
