import { describe, expect, it } from 'vitest';
import { fromBase64, fromUtf8, toBase64, utf8 } from './bytes';
import { type ConversationKeys, senderCheck } from './conversationKeys';
import { isCryptoFailure, SenderMismatchError } from './errors';
import { identityKey, resetIdentity } from './identity';
import { aeadEncrypt } from './primitives';
import { isSealed, openSecretBox, sealFor, unseal } from './seal';
import { secretBoxKey } from './sealKeys';
import { makeDevice, type TestDevice } from './testing/devices';

async function people(): Promise<{ alice: TestDevice; bob: TestDevice; carol: TestDevice }> {
  const [alice, bob, carol] = await Promise.all([makeDevice('a1', 1, 1), makeDevice('b1', 2, 1), makeDevice('c1', 3, 1)]);
  if (!alice || !bob || !carol) throw new Error('devices');
  return { alice, bob, carol };
}

function decodeGroupSeal(text: string): { w: Record<string, string> } {
  return JSON.parse(fromUtf8(fromBase64(text.slice('TSv1G.'.length)) ?? new Uint8Array())) as { w: Record<string, string> };
}

describe('pairwise seal', () => {
  it('round-trips between the two identities of a secret chat', async () => {
    const { alice, bob } = await people();
    const toBob: ConversationKeys = { id: 'c1', type: 'secret', peer: { id: 'bob', identity_pubkey: bob.identity } };
    const sealed = await sealFor(alice.ctx, 'gizli', toBob, 'alice');
    expect(sealed.startsWith('TSv1.')).toBe(true);
    expect(isSealed(sealed)).toBe(true);
    const fromAlice: ConversationKeys = { id: 'c1', type: 'secret', peer: { id: 'alice', identity_pubkey: alice.identity } };
    expect(await unseal(bob.ctx, sealed, fromAlice, 'bob', 'b1', { deviceId: 'a1' })).toBe('gizli');
    await expect(unseal(bob.ctx, sealed, { ...fromAlice, id: 'c2' }, 'bob', 'b1', { deviceId: 'a1' })).rejects.toSatisfy((e) =>
      isCryptoFailure(e, 'decryption failed'),
    );
  });
});

describe('group seal', () => {
  it('wraps per device with the first device of each user also under the user id', async () => {
    const { alice, bob, carol } = await people();
    const conversation: ConversationKeys = {
      id: 'c1',
      type: 'secret',
      seal_keys: [
        { user_id: 'bob', device_id: 'b1', identity_pubkey: bob.identity },
        { user_id: 'bob', device_id: 'b2', identity_pubkey: carol.identity },
        { user_id: 'alice', device_id: 'a1', identity_pubkey: alice.identity },
        { user_id: 'dave', device_id: 'd1' },
      ],
    };
    const sealed = await sealFor(alice.ctx, 'herkese', conversation, 'alice');
    expect(Object.keys(decodeGroupSeal(sealed).w).sort()).toEqual(['_self', 'a1', 'alice', 'b1', 'b2', 'bob'].sort());
    const check = senderCheck(conversation, 'bob', 'alice');
    expect(await unseal(bob.ctx, sealed, conversation, 'bob', 'b1', { deviceId: 'a1', check })).toBe('herkese');
    // Carol's key sits under b2: the device index opens it, the user-id wrap (bob's first device) would not.
    expect(await unseal(carol.ctx, sealed, conversation, 'bob', 'b2', { deviceId: 'a1', check })).toBe('herkese');
    expect(await unseal(alice.ctx, sealed, conversation, 'alice', 'a1', { deviceId: 'a1' })).toBe('herkese');
  });

  it('falls back to the user-id wrap when the device has none', async () => {
    const { alice, bob } = await people();
    const members: ConversationKeys = {
      id: 'c1',
      type: 'secret',
      members: [{ id: 'alice', identity_pubkey: alice.identity }, { id: 'bob', identity_pubkey: bob.identity }],
    };
    const sealed = await sealFor(alice.ctx, 'üyeler', members, 'alice');
    expect(Object.keys(decodeGroupSeal(sealed).w).sort()).toEqual(['_self', 'alice', 'bob']);
    expect(await unseal(bob.ctx, sealed, members, 'bob', 'b-new', { deviceId: 'a1' })).toBe('üyeler');
  });

  it('a _self refused by the sender check raises SenderMismatchError without trying the user wrap', async () => {
    const { alice, bob, carol } = await people();
    const conversation: ConversationKeys = {
      id: 'c1',
      type: 'secret',
      seal_keys: [
        { user_id: 'bob', device_id: 'b1', identity_pubkey: bob.identity },
        { user_id: 'alice', device_id: 'a1', identity_pubkey: alice.identity },
      ],
    };
    const forged = await sealFor(carol.ctx, 'sahte', conversation, 'carol');
    const check = senderCheck(conversation, 'bob', 'alice');
    await expect(unseal(bob.ctx, forged, conversation, 'bob', 'b1', { deviceId: 'a1', check })).rejects.toBeInstanceOf(SenderMismatchError);
  });

  it('fails with "no wrap" when neither the device nor the user has a wrap', async () => {
    const { alice, bob } = await people();
    const conversation: ConversationKeys = { id: 'c1', type: 'secret', seal_keys: [{ user_id: 'alice', device_id: 'a1', identity_pubkey: alice.identity }] };
    const sealed = await sealFor(alice.ctx, 'x', conversation, 'alice');
    await expect(unseal(bob.ctx, sealed, conversation, 'bob', 'b1', { deviceId: 'a1' })).rejects.toSatisfy((e) => isCryptoFailure(e, 'no wrap'));
  });
});

describe('plaintext never passes through an encrypted conversation', () => {
  it.each<[string, ConversationKeys]>([
    ['a secret chat without keys', { id: 'c1', type: 'secret' }],
    ['an encrypted group', { id: 'g1', type: 'group', encrypted: true }],
  ])('sealFor fails for %s', async (_case, conversation) => {
    const { alice } = await people();
    await expect(sealFor(alice.ctx, 'açık', conversation, 'alice')).rejects.toSatisfy((e) =>
      isCryptoFailure(e, 'plaintext in encrypted conversation'),
    );
  });

  it('unseal refuses an unsealed text in a secret chat', async () => {
    const { bob } = await people();
    await expect(unseal(bob.ctx, 'açık', { id: 'c1', type: 'secret' }, 'bob', 'b1', { deviceId: 'a1' })).rejects.toSatisfy((e) =>
      isCryptoFailure(e, 'plaintext in encrypted conversation'),
    );
  });

  it('a plain group keeps its text as it is both ways', async () => {
    const { alice } = await people();
    const group: ConversationKeys = { id: 'g1', type: 'group' };
    expect(await sealFor(alice.ctx, 'açık', group, 'alice')).toBe('açık');
    expect(await unseal(alice.ctx, 'açık', group, 'alice', 'a1', { deviceId: 'b1' })).toBe('açık');
  });
});

describe('seal keys follow the identity', () => {
  it('after resetIdentity a seal is made with the new identity', async () => {
    const { alice, bob } = await people();
    const toBob: ConversationKeys = { id: 'c1', type: 'secret', peer: { id: 'bob', identity_pubkey: bob.identity } };
    await sealFor(alice.ctx, 'önce', toBob, 'alice');
    await resetIdentity(alice.ctx);
    const sealed = await sealFor(alice.ctx, 'sonra', toBob, 'alice');
    const newIdentity = toBase64((await identityKey(alice.ctx)).publicKey);
    const fromAlice: ConversationKeys = { id: 'c1', type: 'secret', peer: { id: 'alice', identity_pubkey: newIdentity } };
    expect(await unseal(bob.ctx, sealed, fromAlice, 'bob', 'b1', { deviceId: 'a1' })).toBe('sonra');
  });
});

describe('secret box', () => {
  it('opens a box made with the shared secret and the conversation id', async () => {
    const { alice, bob } = await people();
    const key = secretBoxKey((await identityKey(alice.ctx)).privateKey, bob.identity, 'c1');
    const nonce = new Uint8Array(12).fill(3);
    const text = toBase64(new Uint8Array([...nonce, ...aeadEncrypt(key, nonce, utf8('eski'))]));
    expect(await openSecretBox(bob.ctx, alice.identity, text, 'c1')).toBe('eski');
    await expect(openSecretBox(bob.ctx, alice.identity, text, 'c2')).rejects.toSatisfy((e) => isCryptoFailure(e, 'decryption failed'));
  });
});
