import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Frame } from '../realtime/frame';
import { MemoryStorage } from '../storage/testing/memoryStorage';
import {
  maxFailedEntries,
  maxPendingEntries,
  outboxClearFailed,
  outboxFailed,
  outboxKey,
  outboxMarkFailed,
  outboxPending,
  outboxPut,
  outboxRemove,
  persistentOutbox,
  readOutbox,
} from './outbox';

let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
});

const send = (id: string, body = id): Frame => ({ v: 1, type: 'msg.send', id, payload: { conversation_id: 'c1', kind: 'text', body } });
const ids = (frames: Frame[]) => frames.map((frame) => frame.id);
const stored = () => JSON.parse(storage.getItem(outboxKey('u1')) ?? 'null') as unknown;

describe('reading', () => {
  it('drops entries that are not complete "msg.send" frames and failed marks other than true', () => {
    storage.setItem(
      outboxKey('u1'),
      JSON.stringify([
        { frame: send('a'), failed: true },
        { frame: send('b'), failed: 'yes' },
        { frame: { ...send('c'), v: 2 } },
        { frame: { ...send('d'), type: 'typing' } },
        { frame: { ...send('e'), id: '' } },
        { frame: { ...send('f'), id: 7 } },
        null,
        'text',
        { frame: send('a', 'doubled') },
      ]),
    );
    expect(readOutbox('u1')).toEqual([{ frame: send('a'), failed: true }, { frame: send('b') }]);
  });

  it.each([['not json'], ['{"frame":1}'], ['null']])('reads %j as empty', (text) => {
    storage.setItem(outboxKey('u1'), text);
    expect(readOutbox('u1')).toEqual([]);
  });

  it('keeps each user apart', () => {
    outboxPut('u1', send('a'));
    outboxPut('u2', send('b'));
    expect(ids(outboxPending('u1'))).toEqual(['a']);
    expect(ids(outboxPending('u2'))).toEqual(['b']);
  });
});

describe('changes', () => {
  it('put appends, and a repeated id moves to the end keeping its failed mark', () => {
    outboxPut('u1', send('a'));
    outboxPut('u1', send('b'));
    outboxMarkFailed('u1', 'a');
    expect(outboxPut('u1', send('a', 'again'))).toBe(true);
    expect(stored()).toEqual([{ frame: send('b') }, { frame: send('a', 'again'), failed: true }]);
    outboxClearFailed('u1', 'a');
    expect(ids(outboxPending('u1'))).toEqual(['b', 'a']);
    expect(outboxFailed('u1')).toEqual([]);
  });

  it('refuses frames other than "msg.send" with an id, and ignores empty ids', () => {
    expect(outboxPut('u1', { v: 1, type: 'typing', id: 'x' })).toBe(false);
    expect(outboxPut('u1', { v: 1, type: 'msg.send' })).toBe(false);
    outboxPut('u1', send('a'));
    outboxRemove('u1', '');
    outboxMarkFailed('u1', '');
    expect(readOutbox('u1')).toEqual([{ frame: send('a') }]);
  });

  it('removing the last entry removes the key', () => {
    outboxPut('u1', send('a'));
    outboxRemove('u1', 'a');
    expect(storage.getItem(outboxKey('u1'))).toBeNull();
  });

  it('a refused write reports failure and changes nothing', () => {
    outboxPut('u1', send('a'));
    storage.failWrites = true;
    expect(outboxPut('u1', send('b'))).toBe(false);
    outboxMarkFailed('u1', 'a');
    expect(readOutbox('u1')).toEqual([{ frame: send('a') }]);
  });
});

describe('bounds', () => {
  it('prunes the oldest failed frames beyond the retry table size and keeps every waiting frame', () => {
    const entries = Array.from({ length: maxFailedEntries + 2 }, (_, i) => ({ frame: send(`f${i}`), failed: true }));
    storage.setItem(outboxKey('u1'), JSON.stringify([{ frame: send('w') }, ...entries]));
    outboxPut('u1', send('new'));
    const failed = ids(outboxFailed('u1'));
    expect(failed).toHaveLength(maxFailedEntries);
    expect(failed[0]).toBe('f2');
    expect(ids(outboxPending('u1'))).toEqual(['w', 'new']);
  });

  it('refuses a new frame once the waiting frames reach the bound, but still replaces one', () => {
    const entries = Array.from({ length: maxPendingEntries }, (_, i) => ({ frame: send(`p${i}`) }));
    storage.setItem(outboxKey('u1'), JSON.stringify(entries));
    expect(outboxPut('u1', send('one too many'))).toBe(false);
    expect(outboxPut('u1', send('p0', 'replaced'))).toBe(true);
    expect(outboxPending('u1')).toHaveLength(maxPendingEntries);
  });
});

describe('two tabs of one account', () => {
  it('interleaved changes lose and double nothing', () => {
    const tabA = persistentOutbox('u1');
    const tabB = persistentOutbox('u1');
    tabA.put(send('a1'));
    tabB.put(send('b1'));
    tabA.put(send('a2'));
    tabB.remove('a1');
    tabA.markFailed('b1');
    tabB.put(send('a2', 'flushed again'));
    expect(readOutbox('u1')).toEqual([{ frame: send('b1'), failed: true }, { frame: send('a2', 'flushed again') }]);
    expect(ids(tabA.pending())).toEqual(['a2']);
    expect(ids(tabB.pending())).toEqual(['a2']);
  });
});
