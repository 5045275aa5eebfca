import { describe, expect, it } from 'vitest';
import type { SafetyStatus } from '../crypto/safetyRecords';
import type { Conversation } from '../messages/conversation';
import { chatSubtitle, chatTitle, encryptionBanner, type HeaderContext, type HeaderText } from './header';
import { memberName } from './names';
import { type Presence, presenceText } from './presence';

const now = new Date(2026, 4, 20, 15, 0).getTime();
const ctx = (fields: Partial<HeaderContext> = {}): HeaderContext => ({ safety: 'none', now, locale: 'en-GB', ...fields });

describe('chatTitle', () => {
  it.each<[Conversation, string]>([
    [{ id: 'c', type: 'group', title: 'Aile' }, 'Aile'],
    [{ id: 'c', type: 'direct', peer: { id: 'p', display_name: 'Deniz' } }, 'Deniz'],
    [{ id: 'c', type: 'direct', title: '  ', peer: { id: 'p', display_name: '' } }, 'Sohbet'],
    [{ id: 'c', type: 'direct' }, 'Sohbet'],
  ])('%j', (conversation, title) => {
    expect(chatTitle(conversation)).toBe(title);
  });
});

describe('chatSubtitle', () => {
  it.each<[string, Conversation, Partial<HeaderContext>, HeaderText]>([
    ['channel with a handle', { id: 'c', type: 'group', channel: true, member_count: 120, handle: 'haber' }, {}, { text: '120 abone · @haber' }],
    ['channel without one', { id: 'c', type: 'group', channel: true, member_count: 3 }, {}, { text: '3 abone' }],
    ['group counts its members', { id: 'c', type: 'group', members: [{ id: 'a' }, { id: 'b' }] }, {}, { text: '2 üye' }],
    ['encrypted group', { id: 'c', type: 'group', encrypted: true, member_count: 4 }, {}, { text: '4 üye · uçtan uca şifreli' }],
    ['secret chat', { id: 'c', type: 'secret' }, {}, { key: 'secret.subtitle', suffix: '' }],
    ['verified secret chat', { id: 'c', type: 'secret' }, { safety: 'verified' }, { key: 'secret.subtitleVerified', suffix: '' }],
    ['changed safety number, disappearing', { id: 'c', type: 'secret', disappear_sec: 60 }, { safety: 'changed' }, { key: 'secret.subtitleChanged', suffix: ' · kaybolan' }],
    ['direct: presence', { id: 'c', type: 'direct' }, { presence: { state: 'online', platform: 'linux' } }, { text: 'çevrimiçi · Linux' }],
    ['direct, disappearing', { id: 'c', type: 'direct', disappear_sec: 3600 }, {}, { text: 'çevrimdışı · kaybolan' }],
    ['a zero timer is off', { id: 'c', type: 'group', member_count: 2, disappear_sec: 0 }, {}, { text: '2 üye' }],
  ])('%s', (_name, conversation, fields, subtitle) => {
    expect(chatSubtitle(conversation, ctx(fields))).toEqual(subtitle);
  });
});

describe('presenceText', () => {
  const seen = (ms: number): Presence => ({ state: 'offline', last_seen: new Date(now - ms).toISOString() });
  it.each<[string, Presence | undefined, string]>([
    ['unknown', undefined, 'çevrimdışı'],
    ['unreadable last seen', { state: 'offline', last_seen: 'dün' }, 'çevrimdışı'],
    ['online without a platform', { state: 'online' }, 'çevrimiçi'],
    ['online from an unknown platform', { state: 'online', platform: 'tv' }, 'çevrimiçi · Web'],
    ['59 s ago', seen(59_000), 'az önce görüldü'],
    ['61 s ago', seen(61_000), '1 dk önce görüldü'],
    ['59 min ago', seen(59 * 60_000 + 59_000), '59 dk önce görüldü'],
    ['earlier today', { state: 'offline', last_seen: new Date(2026, 4, 20, 9, 5).toISOString() }, 'son görülme 09:05'],
    ['yesterday', { state: 'offline', last_seen: new Date(2026, 4, 19, 9, 5).toISOString() }, 'son görülme Dün'],
    ['within 144 hours', { state: 'offline', last_seen: new Date(2026, 4, 16, 9, 5).toISOString() }, 'son görülme Cumartesi'],
  ])('%s', (_name, presence, text) => {
    expect(presenceText(presence, now, 'en-GB')).toBe(text);
  });

  it('older: day and short month in the interface language', () => {
    expect(presenceText({ state: 'offline', last_seen: new Date(2026, 2, 3, 9).toISOString() }, now, 'en-GB')).toBe('son görülme 3 Mar');
  });
});

describe('encryptionBanner', () => {
  it.each<[Conversation, SafetyStatus, HeaderText | null]>([
    [{ id: 'c', type: 'direct' }, 'none', null],
    [{ id: 'c', type: 'secret' }, 'none', { key: 'secret.banner', suffix: '' }],
    [{ id: 'c', type: 'secret' }, 'changed', { key: 'safety.changed', suffix: '' }],
    [{ id: 'c', type: 'group', encrypted: true }, 'none', { text: 'Bu grubun mesajları uçtan uca şifrelidir; sunucu okuyamaz.' }],
  ])('%j %s', (conversation, safety, banner) => {
    expect(encryptionBanner(conversation, safety)).toEqual(banner);
  });
});

describe('memberName', () => {
  const group: Conversation = {
    id: 'g',
    type: 'group',
    members: [
      { id: 'a', nickname: ' Ablam ', display_name: 'Ayşe', username: 'ayse' },
      { id: 'b', display_name: '', username: 'bora' },
      { id: 'c' },
    ],
  };
  it.each([
    ['a', 'Ablam'],
    ['b', 'bora'],
    ['c', 'Üye'],
    ['unknown', 'Üye'],
  ])('%s → %s', (id, name) => {
    expect(memberName(group, id)).toBe(name);
  });
});
