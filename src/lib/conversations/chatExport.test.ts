import { describe, expect, it } from 'vitest';
import type { Conversation } from '../messages/conversation';
import type { Message } from '../messages/message';
import { editBody } from '../messages/metaBodies';
import { chatExportFileName, chatExportText, chatExportToast } from './chatExport';

const group: Conversation = {
  id: 'g',
  type: 'group',
  title: 'Proje / Ekip: 2026!',
  members: [
    { id: 'ali', display_name: 'Ali' },
    { id: 'zey', username: 'zeynep' },
  ],
};
// A local time, so the expected stamp holds in any time zone.
const at = (minute: number) => new Date(2026, 0, 2, 3, minute).toISOString();
let seq = 0;
const m = (sender_id: string, kind: string, body: string, fields: Partial<Message> = {}): Message => ({
  id: `m${++seq}`,
  conversation_id: 'g',
  sender_id,
  seq,
  kind,
  body,
  created_at: at(seq),
  ...fields,
});

describe('chat export', () => {
  it('writes one line per shown message, oldest first, with labels, captions and indented line feeds', () => {
    seq = 0;
    const messages = [
      m('me', 'text', 'selam\nnasılsın :ce-0123abcd-0123-4567-89ab-0123456789ab:'),
      m('ali', 'image', 'media:1\n\u2060\u2060sp\u2060\u2060 manzara'),
      m('zey', 'file', 'media:2'),
      m('stranger', 'voice', 'media:3'),
      m('ali', 'reaction', '{"e":"👍"}'),
      m('ali', 'text', 'silindi', { deleted_at: at(0) }),
      m('ali', 'sticker', 'st:1'),
      m('ali', 'text', ''),
      m('zey', 'view_once', 'media:4'),
    ];
    const { text, count } = chatExportText(group, [...messages].reverse(), 'me');
    expect(text).toBe(
      [
        'Proje / Ekip: 2026! — Tavu sohbet dökümü',
        '',
        '[2026-01-02 03:01] Ben: selam\n    nasılsın 🙂',
        '[2026-01-02 03:02] Ali: <Fotoğraf> manzara',
        '[2026-01-02 03:03] zeynep: <Belge>',
        '[2026-01-02 03:04] Kişi: <Sesli mesaj>',
        '[2026-01-02 03:09] zeynep: <Bir kez görüntülenen medya>',
        '',
      ].join('\n'),
    );
    expect(count).toBe(5);
    expect(chatExportToast(count)).toBe('5 yüklü mesaj dışa aktarıldı (daha eskiler için sohbeti yukarı kaydır)');
  });

  it.each<[string, (target: Message) => Message[], string]>([
    ['an edit by the sender shows the new text', (t) => [m('ali', 'edit', editBody(t.id, 'düzeltilmiş'))], 'Ali: düzeltilmiş'],
    ['the latest of two edits wins', (t) => [m('ali', 'edit', editBody(t.id, 'ilk düzeltme')), m('ali', 'edit', editBody(t.id, 'son hali'))], 'Ali: son hali'],
    ["another member's edit is ignored", (t) => [m('zey', 'edit', editBody(t.id, 'başkası'))], 'Ali: yazım hatsı'],
  ])('writes what the timeline shows: %s', (_name, edits, line) => {
    seq = 0;
    const target = m('ali', 'text', 'yazım hatsı', { id: '11111111-2222-4333-8444-555555555555' });
    const { text, count } = chatExportText(group, [target, ...edits(target)], 'me');
    expect(text.split('\n')[2]).toBe(`[2026-01-02 03:01] ${line}`);
    expect(count).toBe(1);
  });

  it('names the peer of a one-to-one chat', () => {
    const chat: Conversation = { id: 'd', type: 'direct', peer: { id: 'bob', display_name: 'Bob' } };
    seq = 0;
    expect(chatExportText(chat, [m('bob', 'location', '{"lat":1,"lng":2}')], 'me').text).toContain('Bob: <Konum>');
  });

  it.each<[Partial<Conversation>, string]>([
    [{ type: 'group', title: 'Proje / Ekip: 2026!' }, 'Proje_Ekip_2026_.txt'],
    [{ type: 'group', title: 'İş-listesi_v2' }, 'İş-listesi_v2.txt'],
    [{ type: 'direct', peer: { id: 'p', display_name: 'Ayşe Kaya' } }, 'Ayşe_Kaya.txt'],
    [{ type: 'group', title: '  ' }, 'sohbet.txt'],
    [{ type: 'direct' }, 'sohbet.txt'],
  ])('file name of %j is %s', (fields, name) => {
    expect(chatExportFileName({ id: 'x', type: 'direct', ...fields })).toBe(name);
  });
});
