import { describe, expect, it } from 'vitest';
import { mergeStatus, type Message, type MessageStatus, pendingSeq, upsertMessage } from './message';
import { at, message, uuid } from './testing/messages';

describe('upsertMessage', () => {
  it('keeps the timeline order: seq, then creation time as text, pending last', () => {
    let list: Message[] = [];
    for (const m of [
      message({ id: 'p', seq: pendingSeq }),
      message({ id: 'b', seq: 2, created_at: at(5) }),
      message({ id: 'a2', seq: 1, created_at: at(9) }),
      message({ id: 'a1', seq: 1, created_at: at(1) }),
    ])
      list = upsertMessage(list, m);
    expect(list.map((m) => m.id)).toEqual(['a1', 'a2', 'b', 'p'].map(uuid));
  });

  it('merges the echo of a pending send by client id: one message at its seq, status kept forward', () => {
    const pending = message({ id: 'c', client_id: 'c', status: 'pending', body: 'hi' });
    const later = message({ id: 'z', seq: 1 });
    const echo = message({ id: 'srv', client_id: 'c', seq: 7, status: 'sent', body: 'hi' });
    const list = upsertMessage(upsertMessage([pending], later), echo);
    expect(list.map((m) => [m.id, m.seq, m.status])).toEqual([
      [uuid('z'), 1, undefined],
      [uuid('srv'), 7, 'sent'],
    ]);
  });

  it('does not merge the same client id from another sender', () => {
    const mine = message({ id: 'm', client_id: 'shared', sender_id: 'alice' });
    const theirs = message({ id: 't', client_id: 'shared', sender_id: 'mallory', seq: 3, body: 'spoof' });
    const list = upsertMessage([mine], theirs);
    expect(list).toHaveLength(2);
    expect(list.find((m) => m.id === uuid('m'))?.body).toBe('');
  });

  it('collapses a pending copy and an already echoed copy into one', () => {
    const pending = message({ id: 'c', client_id: 'c', status: 'pending' });
    const echoed = message({ id: 'srv', client_id: 'c', seq: 4, status: 'sent' });
    const ok = { ...message({ id: 'srv', seq: 4 }), client_id: 'c', status: 'sent' as const };
    expect(upsertMessage([pending, echoed], ok)).toHaveLength(1);
  });

  it('leaves the given list unchanged', () => {
    const list = [message({ id: 'a', seq: 1 })];
    upsertMessage(list, message({ id: 'a', seq: 1, body: 'changed' }));
    expect(list[0]!.body).toBe('');
  });
});

describe('mergeStatus never moves backwards', () => {
  it.each<[MessageStatus | undefined, MessageStatus | undefined, MessageStatus | undefined]>([
    ['pending', 'sent', 'sent'],
    ['read', 'sent', 'read'],
    ['read', 'delivered', 'read'],
    ['delivered', 'read', 'read'],
    ['sent', 'pending', 'sent'],
    ['pending', 'failed', 'failed'],
    ['sent', 'failed', 'sent'],
    ['failed', 'pending', 'failed'],
    ['failed', 'sent', 'sent'],
    ['delivered', undefined, 'delivered'],
    [undefined, 'sent', 'sent'],
  ])('%s then %s gives %s', (previous, next, expected) => {
    expect(mergeStatus(previous, next)).toBe(expected);
  });
});
