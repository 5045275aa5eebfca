import { describe, expect, it } from 'vitest';
import type { Conversation } from '../messages/conversation';
import { rowName, rowPreview, rowTime, unreadBadge } from './row';

const c = (fields: Partial<Conversation>): Conversation => ({ id: 'c', type: 'direct', ...fields });

describe('row name and preview', () => {
  it.each<[Partial<Conversation>, string]>([
    [{ type: 'group', title: 'Team', peer: { id: 'p', display_name: 'Ignored' } }, 'Team'],
    [{ type: 'group' }, 'Grup'],
    [{ peer: { id: 'p', display_name: 'Ayşe' }, title: 'T' }, 'Ayşe'],
    [{ peer: { id: 'p' }, title: 'T' }, 'T'],
    [{}, 'Sohbet'],
  ])('%j is named %s', (fields, name) => {
    expect(rowName(c(fields))).toBe(name);
  });

  it.each<[Partial<Conversation>, boolean, string]>([
    [{ last_message_preview: 'merhaba' }, true, 'yazıyor…'],
    [{ last_message_preview: 'merhaba' }, false, 'merhaba'],
    [{ type: 'secret', last_message_preview: 'sızmamalı' }, false, 'Şifreli mesaj'],
    [{ type: 'group', encrypted: true, last_message_preview: 'sızmamalı' }, false, 'Şifreli mesaj'],
    [{ type: 'secret' }, false, 'Mesaj yok'],
    [{ last_message_preview: '' }, false, 'Mesaj yok'],
  ])('%j typing=%s shows %s', (fields, typing, preview) => {
    expect(rowPreview(c(fields), typing)).toBe(preview);
  });

  it.each([
    [0, ''],
    [undefined, ''],
    [7, '7'],
    [99, '99'],
    [100, '99+'],
  ])('unread %s shows %s', (n, badge) => {
    expect(unreadBadge(n)).toBe(badge);
  });
});

describe('row time', () => {
  // Local times, so the table holds in any time zone.
  const now = new Date(2026, 2, 18, 12, 0).getTime(); // a Wednesday
  const local = (...parts: [number, number, number, number, number]) => new Date(...parts).toISOString();

  it.each<[string, string, string, string | RegExp]>([
    ['earlier today', local(2026, 2, 18, 9, 5), 'tr', '09:05'],
    ['just after midnight', local(2026, 2, 18, 0, 1), 'en-GB', '00:01'],
    ['yesterday evening', local(2026, 2, 17, 23, 59), 'tr', 'Dün'],
    ['yesterday in English too', local(2026, 2, 17, 0, 0), 'en', 'Dün'],
    ['three days ago', local(2026, 2, 15, 12, 0), 'tr', 'Pazar'],
    ['within 144 hours, in any language', local(2026, 2, 12, 12, 1), 'en', 'Perşembe'],
    ['a morning today in English, on the 24-hour clock', local(2026, 2, 18, 8, 7), 'en-US', '08:07'],
    ['beyond 144 hours', local(2026, 2, 12, 11, 59), 'tr', '12 Mar'],
    ['another year', local(2025, 11, 31, 10, 0), 'en-GB', '31 Dec'],
    ['no time', '', 'tr', ''],
    ['unreadable', 'yesterday', 'tr', ''],
  ])('%s', (_name, iso, locale, expected) => {
    expect(rowTime(iso, now, locale)).toBe(expected);
  });
});
