import { describe, expect, it } from 'vitest';
import { type Message, pendingSeq } from '../messages/message';
import { loadSharedPage, localSharedItems, type SharedApi, sharedMedia, sharedPageSize, type SharedTab } from './sharedItems';

const uuid = '0f8fad5b-d9cb-469f-a165-70867728950e';

function message(id: string, seq: number, kind: string, body: string, extra: Partial<Message> = {}): Message {
  return { id, conversation_id: 'c', sender_id: 'u', seq, kind, body, created_at: `2026-01-01T10:00:${String(seq % 60).padStart(2, '0')}Z`, ...extra };
}

describe('the local filter of an end-to-end encrypted conversation', () => {
  const loaded = [
    message('photo', 1, 'image', `/v1/media/${uuid}`),
    message('clip', 2, 'video', `/v1/media/${uuid}\nkısa`),
    message('doc', 3, 'file', `/v1/media/${uuid}`),
    message('link', 4, 'text', 'bak https://example.org/a'),
    message('insecure', 5, 'text', 'http://example.org'),
    message('no-link', 6, 'text', 'https:// yok, sadece metin'),
    message('note', 7, 'video_note', `/v1/media/${uuid}`),
    message('gone', 8, 'image', `/v1/media/${uuid}`, { deleted_at: '2026-01-01T11:00:00Z' }),
    message('sealed', 9, 'image', '', { ciphertext: 'TSv1.x' }),
    message('sending', pendingSeq, 'image', `/v1/media/${uuid}`),
    message('audio', 10, 'audio', `/v1/media/${uuid}`),
    message('file-link', 11, 'file', `/v1/media/${uuid}\nhttps://example.org`),
  ];

  it.each<[SharedTab, string[]]>([
    ['media', ['sending', 'clip', 'photo']],
    ['files', ['file-link', 'doc']],
    ['links', ['insecure', 'link']],
  ])('lists %s newest first without deleted or unreadable messages', (tab, ids) => {
    expect(localSharedItems(loaded, tab).map((m) => m.id)).toEqual(ids);
  });

  it('leaves the given list as it was', () => {
    const copy = [...loaded];
    localSharedItems(loaded, 'media');
    expect(loaded).toEqual(copy);
  });
});

function page(from: number, count: number): { messages: unknown[] } {
  return { messages: Array.from({ length: count }, (_, i) => message(`m${from - i}`, from - i, 'image', `/v1/media/${uuid}`)) };
}

function fakeApi(pages: unknown[]) {
  const asked: unknown[] = [];
  const api: SharedApi = {
    sharedMedia: (params) => {
      asked.push(params);
      const next = pages.shift();
      return next instanceof Error ? Promise.reject(next) : Promise.resolve(next);
    },
  };
  return { api, asked };
}

describe('paging through the service', () => {
  it('asks for older pages below the oldest item while the last page was full', async () => {
    const { api, asked } = fakeApi([page(120, sharedPageSize), page(70, sharedPageSize), page(20, 3)]);
    const first = await loadSharedPage(api, 'c1', 'files', null);
    expect(first.more).toBe(true);
    const second = await loadSharedPage(api, 'c1', 'files', first);
    expect(second.more).toBe(true);
    const third = await loadSharedPage(api, 'c1', 'files', second);
    expect(third.more).toBe(false);
    expect(third.items.map((m) => m.seq)).toEqual([...Array.from({ length: 100 }, (_, i) => 120 - i), 20, 19, 18]);
    expect(asked).toEqual([{ conv: 'c1', tab: 'files' }, { conv: 'c1', tab: 'files', before_seq: 71 }, { conv: 'c1', tab: 'files', before_seq: 21 }]);
  });

  it.each([
    ['an empty answer', { messages: [] }],
    ['an answer without a list', {}],
    ['a short page', page(5, 4)],
  ])('offers no more after %s', async (_name, answer) => {
    const { api } = fakeApi([answer]);
    expect((await loadSharedPage(api, 'c1', 'media', null)).more).toBe(false);
  });

  it('keeps an item the service sends twice (a page boundary that moved) only once', async () => {
    const { api } = fakeApi([page(60, sharedPageSize), page(11, 5)]);
    const first = await loadSharedPage(api, 'c1', 'links', null);
    const second = await loadSharedPage(api, 'c1', 'links', first);
    expect(second.items.map((m) => m.id).filter((id) => id === 'm11')).toEqual(['m11']);
    expect(second.items).toHaveLength(sharedPageSize + 4);
  });

  it('passes a failure on and leaves what was shown unchanged', async () => {
    const { api } = fakeApi([page(60, sharedPageSize), new Error('offline')]);
    const first = await loadSharedPage(api, 'c1', 'media', null);
    const before = structuredClone(first);
    await expect(loadSharedPage(api, 'c1', 'media', first)).rejects.toThrow('offline');
    expect(first).toEqual(before);
  });
});

describe('how a media or file item is described', () => {
  const key = btoa('k'.repeat(32));
  const descriptor = JSON.stringify({ wm: 1, url: `/v1/media/${uuid}`, k: key, t: 'application/pdf', n: 'rapor.pdf', s: 10 });
  it.each<[string, string, string, { label: string; name: string | null; caption: string }]>([
    ['a cloud file without caption', 'file', `/v1/media/${uuid}`, { label: 'Belge', name: null, caption: '' }],
    ['a descriptor with caption', 'file', `${descriptor}\nçeyrek raporu`, { label: 'Belge', name: 'rapor.pdf', caption: 'çeyrek raporu' }],
    ['a named path', 'file', '/files/Yaz%C4%B1%20notu.txt?x=1', { label: 'Belge', name: 'Yazı notu.txt', caption: '' }],
    ['a broken escape', 'file', '/files/100%.txt', { label: 'Belge', name: '100%.txt', caption: '' }],
    ['a spoiler photo', 'image', `/v1/media/${uuid}\n\u2060\u2060sp\u2060\u2060 sürpriz`, { label: 'Fotoğraf', name: null, caption: 'sürpriz' }],
    ['a video', 'video', `/v1/media/${uuid}`, { label: 'Video', name: null, caption: '' }],
    [
      'a descriptor with a blank name',
      'image',
      JSON.stringify({ wm: 1, url: `/v1/media/${uuid}`, k: key, t: 'image/png', n: ' ', s: 1 }),
      { label: 'Fotoğraf', name: null, caption: '' },
    ],
    ['unparsable JSON', 'file', '{"n": ', { label: 'Belge', name: null, caption: '' }],
    [
      'a descriptor whose key is not 32 bytes',
      'file',
      JSON.stringify({ wm: 1, url: `/v1/media/${uuid}`, k: 'a2V5', t: 'text/plain', n: 'x.txt', s: 1 }),
      { label: 'Belge', name: null, caption: '' },
    ],
  ])('%s', (_name, kind, body, expected) => {
    expect(sharedMedia(message('x', 1, kind, body))).toEqual(expected);
  });

  it('cuts a long descriptor name to 255 characters', () => {
    const body = JSON.stringify({ wm: 1, url: `/v1/media/${uuid}`, k: key, t: 'text/plain', n: 'a'.repeat(300), s: 1 });
    expect(sharedMedia(message('x', 1, 'file', body)).name).toHaveLength(255);
  });
});
