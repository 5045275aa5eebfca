import { describe, expect, it } from 'vitest';
import { callTarget } from './callTarget';
import { callRecordsOf, statusLabel } from './history';

describe('call history', () => {
  it.each([
    ['missed', 30, 'Cevapsız'],
    ['rejected', 0, 'Reddedildi'],
    ['answered', 12, 'Cevaplandı'],
    ['accepted', 61, 'Devam ediyor · 1:01'],
    ['accepted', 0, 'Devam ediyor'],
    ['ringing', 0, 'Çalıyor'],
    ['ended', 75, 'Bitti · 1:15'],
    ['ended', 0, 'Bitti'],
    ['cancelled', 0, 'İptal edildi'],
    ['canceled', 4, 'İptal edildi'],
    ['transferred', 5, '0:05'],
    ['transferred', 0, 'Arama'],
    ['ended', 3725, 'Bitti · 62:05'],
  ])('%s lasting %i s reads "%s"', (status, duration_sec, label) => {
    expect(statusLabel({ status, duration_sec })).toBe(label);
  });

  it('reads records in the service order, leaving out unreadable ones', () => {
    const answer = {
      calls: [
        { id: 'b', conversation_id: 'c2', media: 'video', status: 'ended', duration_sec: 9.7, created_at: '2026-01-02T10:00:00Z', peer: { display_name: 'Ece' } },
        { conversation_id: 'no id' },
        'junk',
        { id: 'a', conversation_id: 'c1', media: 'fax', status: 'missed', duration_sec: -3, created_at: '' },
      ],
    };
    expect(callRecordsOf(answer)).toEqual([
      { id: 'b', conversation_id: 'c2', media: 'video', status: 'ended', duration_sec: 9, created_at: '2026-01-02T10:00:00Z', peer: { display_name: 'Ece', avatar_color: '', avatar_url: '' } },
      { id: 'a', conversation_id: 'c1', media: 'audio', status: 'missed', duration_sec: 0, created_at: '' },
    ]);
    expect(callRecordsOf({ calls: 'x' })).toEqual([]);
    expect(callRecordsOf(null)).toEqual([]);
  });

  const direct = { id: 'c1', type: 'direct', peer: { id: 'u2', display_name: 'Ece', avatar_color: '#123456' } };
  it.each([
    ['a listed one-to-one conversation calls its peer', direct, { conversationId: 'c1', media: 'video', peerId: 'u2', peerName: 'Ece', peerColor: '#123456', group: false }],
    ['a peer without a colour gets the default', { ...direct, peer: { id: 'u2', username: 'ece' } }, { conversationId: 'c1', media: 'video', peerId: 'u2', peerName: 'ece', peerColor: '#00A884', group: false }],
    ['a conversation no longer listed cannot be called back', undefined, null],
    ['a group has no peer to call back', { id: 'g', type: 'group' }, null],
    ['a channel is never called', { ...direct, channel: true }, null],
  ])('%s', (_name, conversation, expected) => {
    expect(callTarget(conversation, 'video')).toEqual(expected);
  });
});
