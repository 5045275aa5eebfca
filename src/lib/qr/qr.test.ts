import { describe, expect, it } from 'vitest';
import { linkPayloadError, linkPayloadText, readLinkPayload } from './payload';
import { linkOutcome } from './status';

const id = '5b0c3f0e-8a51-4a4e-9d6b-0f3c2a1b9e77';
const pk = 'q0Lk3J6v+Yb/2mEo8kC1xZ4tR7uW9aP5sD3fG6hJ8k0=';
const full = linkPayloadText({ id, secret: 's3cr3t&x', pk });

describe('reading a link payload', () => {
  it.each([
    ['the full payload', full, { id, secret: 's3cr3t&x', pk }],
    ['a paste of only the query part', full.slice(full.indexOf('?') + 1), { id, secret: 's3cr3t&x', pk }],
    ['surrounding white space', `  ${full}\n`, { id, secret: 's3cr3t&x', pk }],
    ['a payload without a key', `tavu://link?id=${id}&s=abc`, { id, secret: 'abc', pk: '' }],
  ])('reads %s', (_name, text, payload) => {
    expect(readLinkPayload(text)).toEqual({ ok: true, payload });
  });

  it.each([
    ['no secret', `tavu://link?id=${id}&pk=${encodeURIComponent(pk)}`],
    ['an empty secret', `tavu://link?id=${id}&s=`],
    ['no id', 's=abc'],
    ['unrelated text', 'hello'],
  ])('refuses %s as incomplete', (_name, text) => {
    expect(readLinkPayload(text)).toEqual({ ok: false, error: 'QR içeriği eksik' });
  });
});

describe('checking a link payload before approval', () => {
  const other = 'İki cihazda da uygulamayı güncelle ve yeni karekod oluştur.';
  it.each([
    ['a valid payload', { id, secret: 'abc', pk }, null],
    ['an id that is not a UUID', { id: 'abc', secret: 'abc', pk }, 'Geçerli cihaz bağlama karekodu gerekiyor.'],
    ['a missing key', { id, secret: 'abc', pk: '' }, other],
    ['a 44-character key without "="', { id, secret: 'abc', pk: `${pk.slice(0, 43)}A` }, other],
    ['a URL-safe key', { id, secret: 'abc', pk: pk.replace('+', '-').replace('/', '_') }, other],
    ['a key of the wrong length', { id, secret: 'abc', pk: `A${pk}` }, other],
  ])('%s', (_name, payload, error) => {
    expect(linkPayloadError(payload)).toBe(error);
  });

  it('a raw "+" pasted unencoded reads as a space and is refused', () => {
    const read = readLinkPayload(`id=${id}&s=abc&pk=${pk}`);
    expect(read.ok && linkPayloadError(read.payload)).toBe(other);
  });
});

describe('judging a status answer on the new device', () => {
  const approved = {
    status: 'approved',
    access_token: 'a',
    refresh_token: 'r',
    user: { id: 'u1', username: 'ali', display_name: 'Ali' },
    device_id: 'd2',
    key_mode: 'device-local-v1',
    identity_pubkey: pk,
  };
  const session = { access_token: 'a', refresh_token: 'r', user: approved.user, device_id: 'd2' };

  it.each([
    ['a pending answer', { status: 'pending' }, pk, { kind: 'waiting' }],
    ['an approval without tokens', { status: 'approved' }, pk, { kind: 'waiting' }],
    ['a matching approval', approved, pk, { kind: 'signed-in', session }],
    ['an approval for administrator mode', { ...approved, auth_mode: 'admin_cookie' }, pk, { kind: 'signed-in', session }],
    ['an answer carrying identity_priv', { ...approved, identity_priv: 'secret' }, pk, { kind: 'mismatch' }],
    ['another key mode', { ...approved, key_mode: 'server-v0' }, pk, { kind: 'mismatch' }],
    ['a key other than the one sent', { ...approved, identity_pubkey: `B${pk.slice(1)}` }, pk, { kind: 'mismatch' }],
    ['an identity that changed since the code was made', approved, `B${pk.slice(1)}`, { kind: 'mismatch' }],
  ])('%s', (_name, answer, currentKey, outcome) => {
    expect(linkOutcome(answer, pk, currentKey)).toEqual(outcome);
  });
});
