import { describe, expect, it, vi } from 'vitest';
import type { Conversation } from '../messages/conversation';
import { type DraftTarget, Drafts, draftSaveDelayMs } from './drafts';
import { useMemoryLocalStorage } from './testing/localStorage';

const storage = useMemoryLocalStorage();

const cloud: Conversation = { id: 'c1', type: 'direct' };
const secret: Conversation = { id: 's1', type: 'secret' };
const encryptedGroup: Conversation = { id: 'g1', type: 'group', encrypted: true };

function target(conversation: Conversation) {
  const puts: [string, string][] = [];
  const t: DraftTarget = { userId: 'me', conversation, put: (id, body) => (puts.push([id, body]), Promise.resolve()) };
  return { t, puts };
}

describe('drafts', () => {
  it('a draft of 5 000 characters is stored and synced cut to 4 096; memory keeps it whole', () => {
    const drafts = new Drafts();
    const { t, puts } = target(cloud);
    const text = 'ğ'.repeat(4_990) + '🙂'.repeat(10);
    drafts.save(t, text);
    expect(storage().getItem('tavu.draft.me.c1')).toBe('ğ'.repeat(4_096));
    expect(puts).toEqual([['c1', 'ğ'.repeat(4_096)]]);
    expect(drafts.read('me', cloud)).toBe(text);
    expect(new Drafts().read('me', cloud)).toBe('ğ'.repeat(4_096));
  });

  it.each([secret, encryptedGroup])('an end-to-end encrypted draft stays in memory only and is never sent ($type)', (conversation) => {
    const drafts = new Drafts();
    const { t, puts } = target(conversation);
    drafts.save(t, 'gizli');
    expect(drafts.read('me', conversation)).toBe('gizli');
    expect(storage().length).toBe(0);
    expect(puts).toEqual([]);
    expect(new Drafts().read('me', conversation)).toBe('');
  });

  it('with sync off the draft stays on the device', () => {
    storage().setItem('tavu.pref.draftSync', '0');
    const { t, puts } = target(cloud);
    new Drafts().save(t, 'yerel');
    expect(storage().getItem('tavu.draft.me.c1')).toBe('yerel');
    expect(puts).toEqual([]);
  });

  it('a blank text deletes the draft here and empties it on the service', () => {
    const drafts = new Drafts();
    const { t, puts } = target(cloud);
    drafts.save(t, 'x');
    drafts.save(t, '  ');
    expect(drafts.read('me', cloud)).toBe('');
    expect(storage().getItem('tavu.draft.me.c1')).toBeNull();
    expect(puts.at(-1)).toEqual(['c1', '']);
  });

  it('saves 600 ms after the last change; flush saves at once', async () => {
    vi.useFakeTimers();
    const drafts = new Drafts();
    const { t, puts } = target(cloud);
    drafts.schedule(t, 'a');
    await vi.advanceTimersByTimeAsync(draftSaveDelayMs - 1);
    drafts.schedule(t, 'ab');
    await vi.advanceTimersByTimeAsync(draftSaveDelayMs - 1);
    expect(puts).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(puts).toEqual([['c1', 'ab']]);
    drafts.schedule(t, 'abc');
    drafts.flush();
    expect(puts.at(-1)).toEqual(['c1', 'abc']);
    await vi.advanceTimersByTimeAsync(draftSaveDelayMs);
    expect(puts).toHaveLength(2);
  });

  it('a refused service call and a full storage lose nothing kept in memory', async () => {
    storage().failWrites = true;
    const drafts = new Drafts();
    drafts.save({ userId: 'me', conversation: cloud, put: () => Promise.reject(new Error('offline')) }, 'kalır');
    await Promise.resolve();
    expect(drafts.read('me', cloud)).toBe('kalır');
  });

  it('reset forgets memory and the pending save', async () => {
    vi.useFakeTimers();
    const drafts = new Drafts();
    const { t, puts } = target(secret);
    drafts.save(t, 'x');
    drafts.schedule(target(cloud).t, 'y');
    drafts.reset();
    await vi.advanceTimersByTimeAsync(draftSaveDelayMs);
    expect(drafts.read('me', secret)).toBe('');
    expect(storage().length).toBe(0);
    expect(puts).toEqual([]);
  });
});
