import { describe, expect, it } from 'vitest';
import { fallbackIceServers, fetchIceConfig, iceConfigOf, normaliseIceServers } from './ice';

describe('ICE server normalisation', () => {
  it.each([
    ['a plain TURN URL is tried as given, over UDP and over TCP', [{ urls: 'turn:127.0.0.1:3478', username: 'u', credential: 'c' }], [{ urls: ['turn:127.0.0.1:3478', 'turn:127.0.0.1:3478?transport=udp', 'turn:127.0.0.1:3478?transport=tcp'], username: 'u', credential: 'c' }]],
    ['TLS TURN and TURN with a query are not multiplied', [{ urls: ['turns:h:5349', 'turn:h:3478?transport=tcp'], username: 'u', credential: 'c' }], [{ urls: ['turns:h:5349', 'turn:h:3478?transport=tcp'], username: 'u', credential: 'c' }]],
    ['STUN and TURN of one entry split, STUN without credentials', [{ urls: ['stun:h:3478', 'turn:h:3478'], username: 'u', credential: 'c' }], [{ urls: ['stun:h:3478'] }, { urls: ['turn:h:3478', 'turn:h:3478?transport=udp', 'turn:h:3478?transport=tcp'], username: 'u', credential: 'c' }]],
    ['unknown schemes only: the list as received', [{ urls: 'foo:bar' }], [{ urls: 'foo:bar' }]],
  ])('%s', (_name, servers, expected) => {
    expect(normaliseIceServers(servers)).toEqual(expected);
  });
});

describe('ICE configuration', () => {
  const fallback = fallbackIceServers('stun:a.example:19302, stun:b.example:19302');

  it('the build setting gives one entry of two STUN addresses', () => {
    expect(fallback).toEqual([{ urls: ['stun:a.example:19302', 'stun:b.example:19302'] }]);
  });

  it.each([
    ['servers, unit and relay policy are taken', { ice_servers: [{ urls: 'turn:h', username: 'u', credential: 'c' }], livekit: { url: 'wss://unit' }, ice_transport_policy: 'relay' }, { iceServers: [{ urls: 'turn:h', username: 'u', credential: 'c' }], sfuUrl: 'wss://unit', transportPolicy: 'relay' }],
    ['an empty list gives the fallback', { ice_servers: [] }, { iceServers: fallback, sfuUrl: '', transportPolicy: 'all' }],
    ['entries without usable URLs are dropped', { ice_servers: [{ urls: 5 }, 'x'], livekit: { url: '' } }, { iceServers: fallback, sfuUrl: '', transportPolicy: 'all' }],
    ['not an object', 'nonsense', { iceServers: fallback, sfuUrl: '', transportPolicy: 'all' }],
  ])('%s', (_name, answer, expected) => {
    expect(iceConfigOf(answer, fallback)).toEqual(expected);
  });

  it('a failed request gives the fallback and no forwarding unit', async () => {
    await expect(fetchIceConfig(() => Promise.reject(new Error('503')), fallback)).resolves.toEqual({ iceServers: fallback, sfuUrl: '', transportPolicy: 'all' });
  });
});
