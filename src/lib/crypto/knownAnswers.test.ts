import { describe, expect, it } from 'vitest';
import vectors from '../../../tests/vectors/crypto.json';
import { backupKey } from './backup';
import { fromBase64, toBase64 } from './bytes';
import type { PrekeyStore } from './prekeys';
import { x25519PublicKey } from './primitives';
import { backupVector, knownAnswers, X3DH_KEYS } from './testing/knownAnswers';
import { acceptSession } from './x3dh';

describe('known-answer vectors', () => {
  it('this implementation reproduces every vector in tests/vectors/crypto.json', async () => {
    const salt = fromBase64(vectors.backup.salt) ?? new Uint8Array();
    const key = await backupKey(vectors.backup.password, salt, vectors.backup.iterations);
    expect(knownAnswers(backupVector(key, vectors.backup.password, salt, vectors.backup.iterations))).toEqual(vectors);
  });

  it.each(vectors.x3dh.filter((v) => v.pq_shared_secret === undefined))(
    'the responder set-up reaches the same root and chain (one-time key: $one_time_prekey_private)',
    (v) => {
      const k = X3DH_KEYS;
      const pair = (priv: Uint8Array) => ({ id: 0, privateKey: toBase64(priv), publicKey: toBase64(x25519PublicKey(priv)) });
      const prekeys: PrekeyStore = { signed: { ...pair(k.signedPrekey), id: 1 }, oneTime: [{ ...pair(k.oneTimePrekey), id: 100 }], nextId: 101 };
      const header = { dh: v.ephemeral_public, n: 0, pn: 0, v: 2, spk_id: 1, ...(v.one_time_prekey_private ? { opk_id: 100 } : {}) };
      const identity = { privateKey: k.responderIdentity, publicKey: x25519PublicKey(k.responderIdentity) };
      const { state } = acceptSession(identity, prekeys, header, toBase64(x25519PublicKey(k.initiatorIdentity)));
      expect([state.rootKey, state.recvChain]).toEqual([v.root_key, v.chain_key]);
    },
  );
});
