import { describe, expect, it } from 'vitest';
import { historyKey, maxHistoryEntries, SecretHistory } from './secretHistory';
import { memoryHistoryVault } from './testing/store';

const now = Date.parse('2026-01-01T00:00:00Z');

function setup() {
  const vault = memoryHistoryVault();
  let clock = now;
  const history = new SecretHistory(vault, () => clock);
  return { vault, history, advance: (ms: number) => (clock += ms) };
}

describe('SecretHistory', () => {
  it('keys records by URL-encoded user and conversation', () => {
    expect(historyKey('u|1', 'c/2')).toBe('tavu.history.v1.u%7C1|c%2F2');
  });

  it('finds a pending entry by client id and moves it to the service id', () => {
    const { history } = setup();
    history.upsert('u1', 'c1', { clientId: 'cid', senderId: 'u1', kind: 'text', body: 'secret' });
    history.upsert('u1', 'c1', { messageId: 'mid', clientId: 'cid', senderId: 'u1', kind: 'text', body: 'secret', createdAt: '2026-01-01T00:00:01Z' });
    expect(history.lookup('u1', 'c1', { messageId: 'mid' })).toMatchObject({ clientId: 'cid', body: 'secret' });
    expect(history.lookup('u1', 'c1', { clientId: 'cid' })?.messageId).toBe('mid');
  });

  it.each([
    ['another sender', { messageId: 'm', senderId: 'mallory' }, false],
    ['another kind', { messageId: 'm', kind: 'image' }, false],
    ['no sender named', { messageId: 'm' }, true],
    ['no id at all', { senderId: 'bob' }, false],
  ])('a lookup with %s matches: %s', (_name, lookup, found) => {
    const { history } = setup();
    history.upsert('u1', 'c1', { messageId: 'm', senderId: 'bob', kind: 'text', body: 'hi' });
    expect(history.lookup('u1', 'c1', lookup) !== null).toBe(found);
  });

  it('keeps the newest 2000 entries', () => {
    const { history, vault } = setup();
    const entries = Array.from({ length: maxHistoryEntries }, (_, i) => ({ messageId: `m${i}`, body: `b${i}`, createdAt: 'x' }));
    vault.set(historyKey('u1', 'c1'), JSON.stringify({ v: 1, ownerId: 'u1', conversationId: 'c1', entries }));
    history.upsert('u1', 'c1', { messageId: 'new', body: 'n' });
    expect(history.lookup('u1', 'c1', { messageId: 'm0' })).toBeNull();
    expect(history.lookup('u1', 'c1', { messageId: 'm1' })?.body).toBe('b1');
    expect(history.lookup('u1', 'c1', { messageId: 'new' })?.body).toBe('n');
  });

  it('drops an expired entry on the next read and deletes the emptied record', () => {
    const { history, vault, advance } = setup();
    history.upsert('u1', 'c1', { messageId: 'm', body: 'b', expiresAt: new Date(now + 1000).toISOString() });
    advance(1000);
    expect(history.lookup('u1', 'c1', { messageId: 'm' })).toBeNull();
    expect(vault.items.size).toBe(0);
  });

  it.each([
    ['unparsable', 'nope'],
    ['another owner', JSON.stringify({ v: 1, ownerId: 'u2', conversationId: 'c1', entries: [{ messageId: 'm', body: 'b' }] })],
    ['another version', JSON.stringify({ v: 2, ownerId: 'u1', conversationId: 'c1', entries: [{ messageId: 'm', body: 'b' }] })],
  ])('deletes a %s record on read', (_name, text) => {
    const { history, vault } = setup();
    vault.set(historyKey('u1', 'c1'), text);
    expect(history.lookup('u1', 'c1', { messageId: 'm' })).toBeNull();
    expect(vault.items.size).toBe(0);
  });

  it('removes entries, conversations and a whole user', () => {
    const { history, vault } = setup();
    history.upsert('u1', 'c1', { messageId: 'a', body: 'a' });
    history.upsert('u1', 'c1', { messageId: 'b', body: 'b' });
    history.upsert('u1', 'c2', { messageId: 'c', body: 'c' });
    history.upsert('u10', 'c1', { messageId: 'd', body: 'd' });
    history.remove('u1', 'c1', { messageId: 'a' });
    expect(history.lookup('u1', 'c1', { messageId: 'b' })?.body).toBe('b');
    expect(history.lookup('u1', 'c1', { messageId: 'a' })).toBeNull();
    history.deleteAll('u1');
    expect([...vault.items.keys()]).toEqual([historyKey('u10', 'c1')]);
  });
});
