import { readFileSync } from 'node:fs';
import { sha256 } from '@noble/hashes/sha2.js';
import { describe, expect, it } from 'vitest';
import { callEmojis, fingerprintsOf, verificationEmojis } from './emojis';

const offer = readFileSync(new URL('./fixtures/chromium-offer.sdp', import.meta.url), 'utf8');
const answer = readFileSync(new URL('./fixtures/chromium-answer.sdp', import.meta.url), 'utf8');

describe('call verification emojis', () => {
  it('the table has 64 distinct symbols', () => {
    expect(new Set(verificationEmojis).size).toBe(64);
  });

  it('matches a vector computed independently from the definition', () => {
    const local = 'v=0\r\na=fingerprint:SHA-256 ab:cd\r\n';
    const remote = 'v=0\na=fingerprint:sha-256 01:02  \n';
    // The sorted texts are "sha-256 01:02" and "sha-256 AB:CD".
    const digest = sha256(new TextEncoder().encode('tavu-call-v1|sha-256 01:02|sha-256 AB:CD'));
    const expected = Array.from(digest.slice(0, 6), (b) => verificationEmojis[b % 64]);
    expect(callEmojis(local, remote)).toEqual(expected);
  });

  it('both ends see the same six, and a changed fingerprint changes them', () => {
    const mine = callEmojis(offer, answer);
    expect(mine).toHaveLength(6);
    expect(callEmojis(answer, offer)).toEqual(mine);
    const altered = answer.replace(/(a=fingerprint:sha-256 )([0-9A-F]{2})/g, (_m, head: string, first: string) => head + (first === '00' ? '01' : '00'));
    expect(altered).not.toBe(answer);
    expect(callEmojis(offer, altered)).not.toEqual(mine);
  });

  it.each([
    ['repeats dropped and algorithm lower-cased', 'a=fingerprint:SHA-256 aa:bb\r\na=fingerprint:sha-256 AA:BB\r\n', ['sha-256 AA:BB']],
    ['several algorithms sorted', 'a=fingerprint:sha-384 0A\na=fingerprint:sha-256 0B\n', ['sha-256 0B', 'sha-384 0A']],
    ['text after the fingerprint', 'a=fingerprint:sha-256 AA:BB extra\n', []],
    ['not hexadecimal', 'a=fingerprint:sha-256 ZZ:BB\n', []],
    ['a line that only mentions it', 'x a=fingerprint:sha-256 AA:BB\n', []],
    ['a dangling colon', 'a=fingerprint:sha-256 AA:\n', []],
  ])('fingerprint lines: %s', (_name, sdp, expected) => {
    expect(fingerprintsOf(sdp)).toEqual(expected);
  });

  it.each([
    ['no remote text', offer, null],
    ['a side without fingerprints', offer, 'v=0\r\nm=audio 9 X 0\r\n'],
  ])('shows nothing with %s', (_name, local, remote) => {
    expect(callEmojis(local, remote)).toBeNull();
  });
});
