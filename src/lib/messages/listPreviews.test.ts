// The row preview after a reload or on a new device: the newest message this device can show.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { rowPreview } from '../conversations/row';
import { MemoryStorage } from '../storage/testing/memoryStorage';
import type { Conversation } from './conversation';
import type { HistoryEntry } from './secretHistory';
import { fakeApi, settle, storeRig, testSession } from './testing/store';

beforeEach(() => {
  vi.stubGlobal('localStorage', new MemoryStorage());
});

// The rig's clock stands at 2026-01-01T00:00:00Z.
const before = (seconds: number) => new Date(Date.parse('2026-01-01T00:00:00.000Z') - seconds * 1000).toISOString();
const secret = (fields: Partial<Conversation>): Conversation => ({ id: 's1', type: 'secret', peer: { id: 'bob' }, ...fields });
const entry = (fields: Partial<HistoryEntry>): HistoryEntry => ({ messageId: 'm1', senderId: 'bob', kind: 'text', body: 'gizli metin', createdAt: before(20), ...fields });

describe('list previews after a reload', () => {
  it.each<[string, Conversation, HistoryEntry[], string]>([
    ['a cloud chat: the service preview', { id: 's1', type: 'direct', last_message_at: before(5), last_message_preview: 'selam' }, [], 'selam'],
    ['an encrypted chat with messages, never its text', secret({ last_message_at: before(5) }), [entry({})], 'Şifreli mesaj'],
    ['an encrypted chat this device never opened', secret({ last_message_at: before(5) }), [], 'Şifreli mesaj'],
    ['an encrypted chat without messages', secret({}), [], 'Mesaj yok'],
    ['an encrypted group with messages', { id: 's1', type: 'group', encrypted: true, title: 'Ekip', last_message_at: before(5) }, [], 'Şifreli mesaj'],
    ['a timer chat whose local message still lives', secret({ disappear_sec: 3600, last_message_at: before(5) }), [entry({ expiresAt: before(-60) })], 'Şifreli mesaj'],
    ['a timer chat whose messages all disappeared', secret({ disappear_sec: 30, last_message_at: before(60) }), [entry({ expiresAt: before(30) })], 'Mesaj yok'],
    ['a timer chat with only meta messages left', secret({ disappear_sec: 30, last_message_at: before(60) }), [entry({ kind: 'reaction' })], 'Mesaj yok'],
  ])('%s', async (_name, conversation, history, expected) => {
    const { api } = fakeApi({ conversations: { conversations: [conversation] }, messages: { messages: [] } });
    const rig = storeRig({ api });
    for (const e of history) rig.history.upsert('me', conversation.id, e);
    rig.store.connect(testSession('me'));
    rig.connections[0]!.handlers.onStatus('open');
    await settle();
    const row = rig.store.getState().conversations.find((c) => c.id === conversation.id)!;
    expect(rowPreview(row, false)).toBe(expected);
    expect(JSON.stringify(row)).not.toContain('gizli metin');
  });
});
