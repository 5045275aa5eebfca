import { beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../storage/testing/memoryStorage';
import { defaultSecretOn, loadPrivacy, readPrivacy } from './settings';

describe('privacy settings from the service', () => {
  it.each([
    ['known values', { last_seen: 'contacts', typing: false, default_disappear_sec: 3600 }, { last_seen: 'contacts', typing: false, default_disappear_sec: 3600 }],
    ['an audience spelt otherwise', { last_seen: 'Contacts', calls: 'friends' }, {}],
    ['a flag as text', { read_receipts: 'false' }, {}],
    ['a timer not offered', { default_disappear_sec: 60 }, {}],
    ['unknown fields', { colour: 'red' }, {}],
  ])('keeps only what may be shown: %s', (_name, privacy, expected) => {
    expect(readPrivacy({ privacy })).toEqual(expected);
  });

  it.each([null, {}, { privacy: 'x' }])('reads nothing from %j', (answer) => {
    expect(readPrivacy(answer)).toEqual({});
  });
});

describe('the account choice for new secret chats', () => {
  beforeEach(() => {
    vi.stubGlobal('localStorage', new MemoryStorage());
  });

  it.each([
    [{ default_secret_chats: false }, false],
    [{ default_secret_chats: true }, true],
    [{}, true], // not chosen yet: the device keeps its own preference, on by default
  ])('loading %j leaves new chats secret: %s', async (privacy, secret) => {
    await loadPrivacy({ privacy: async () => ({ privacy }) });
    expect(defaultSecretOn()).toBe(secret);
  });
});
