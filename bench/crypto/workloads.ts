// The page side of the crypto benchmark: the real modules, an in-memory vault, bounded loops.
import { toBase64 } from '../../src/lib/crypto/bytes';
import type { ConversationKeys } from '../../src/lib/crypto/conversationKeys';
import { identityKey } from '../../src/lib/crypto/identity';
import { fullBundle } from '../../src/lib/crypto/prekeys';
import { systemRandom, x25519KeyPair } from '../../src/lib/crypto/primitives';
import { sealFor } from '../../src/lib/crypto/seal';
import type { CryptoContext } from '../../src/lib/crypto/secretStore';
import { acceptDistribution, groupDecrypt, groupEncrypt, markDistributed, prepareSenderKey } from '../../src/lib/crypto/senderKeys';
import { ratchetDecrypt, ratchetEncrypt, startSession } from '../../src/lib/crypto/session';
import { MemorySecretStore } from '../../src/lib/crypto/testing/memorySecretStore';

export interface Rates {
  ratchet: number;
  handshake: number;
  senderKey: number;
  seal100: number;
}

const BUDGET_MS = 1500;
const MAX_OPS = 100_000;

/** Operations per second of `op`, run until the time budget or the operation cap is used up. */
async function rate(op: (i: number) => Promise<void>): Promise<number> {
  await op(0);
  const start = performance.now();
  let count = 0;
  while (count < MAX_OPS && performance.now() - start < BUDGET_MS) await op(++count);
  return count / ((performance.now() - start) / 1000);
}

async function device(): Promise<{ ctx: CryptoContext; identity: string }> {
  const ctx: CryptoContext = { store: new MemorySecretStore(), random: systemRandom };
  await fullBundle(ctx, 1);
  return { ctx, identity: toBase64((await identityKey(ctx)).publicKey) };
}

async function ratchetRate(): Promise<number> {
  const alice = await device();
  const bob = await device();
  const bundle = await fullBundle(bob.ctx, 1);
  const { one_time_prekeys: _all, ...rest } = bundle;
  await startSession(alice.ctx, 'dev:bob', rest);
  return rate(async () => {
    const m = await ratchetEncrypt(alice.ctx, 'dev:bob', 'benchmark message');
    await ratchetDecrypt(bob.ctx, 'dev:alice', alice.identity, m.ciphertext, JSON.stringify(m.header));
  });
}

async function handshakeRate(): Promise<number> {
  const alice = await device();
  const bob = await device();
  const { one_time_prekeys: _all, ...bundle } = await fullBundle(bob.ctx, 1);
  return rate(async (i) => {
    await startSession(alice.ctx, `dev:bob${i}`, bundle);
    const m = await ratchetEncrypt(alice.ctx, `dev:bob${i}`, 'hello');
    await ratchetDecrypt(bob.ctx, `dev:alice${i}`, alice.identity, m.ciphertext, JSON.stringify(m.header));
  });
}

async function senderKeyRate(): Promise<number> {
  const alice = await device();
  const bob = await device();
  const { content } = await prepareSenderKey(alice.ctx, 'g', 'alice', ['bob']);
  await acceptDistribution(bob.ctx, 'g', 'alice', 'u-alice', content);
  await markDistributed(alice.ctx, 'g', ['bob']);
  return rate(async () => {
    const text = await groupEncrypt(alice.ctx, 'g', 'alice', 'benchmark message');
    await groupDecrypt(bob.ctx, 'g', text);
  });
}

async function seal100Rate(): Promise<number> {
  const alice = await device();
  const keys = Array.from({ length: 100 }, (_, i) => ({
    user_id: `u${i}`,
    device_id: `d${i}`,
    identity_pubkey: toBase64(x25519KeyPair(systemRandom).publicKey),
  }));
  // A new conversation each time, so every wrap key is derived rather than taken from the cache.
  return rate(async (i) => {
    const conversation: ConversationKeys = { id: `c${i}`, type: 'secret', seal_keys: keys };
    await sealFor(alice.ctx, 'benchmark message', conversation, 'u-alice');
  });
}

export async function runBenchmarks(): Promise<Rates> {
  return {
    ratchet: await ratchetRate(),
    handshake: await handshakeRate(),
    senderKey: await senderKeyRate(),
    seal100: await seal100Rate(),
  };
}
