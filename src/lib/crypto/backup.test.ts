import { describe, expect, it } from 'vitest';
import {
  BACKUP_PREFIX,
  backupKey,
  type BackupPayload,
  buildBackup,
  decryptBackup,
  encryptBackup,
  type PlainStorage,
  restoreBackup,
} from './backup';
import { fromBase64, toBase64, utf8 } from './bytes';
import { type CryptoFailure, isCryptoFailure } from './errors';
import { loadPrekeyStore } from './prekeys';
import { aeadEncrypt } from './primitives';
import { ratchetDecrypt, ratchetEncrypt, startSession } from './session';
import { giveSenderKey } from './testing/senderKey';
import { fetched, makeDevice } from './testing/devices';
import { countingRandom } from './testing/memorySecretStore';

class MemoryPlain implements PlainStorage {
  readonly items = new Map<string, string>();
  get length(): number {
    return this.items.size;
  }
  key(i: number): string | null {
    return [...this.items.keys()][i] ?? null;
  }
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.items.set(key, value);
  }
}

const PASSWORD = 'uzun bir parola';

async function fileWith(fields: Record<string, unknown>, payload: unknown = { kind: 'tavu-backup', vault: {} }, iterations = 10_000) {
  const salt = new Uint8Array(16).fill(1);
  const nonce = new Uint8Array(12).fill(2);
  const key = await backupKey(PASSWORD, salt, iterations);
  const ct = aeadEncrypt(key, nonce, utf8(JSON.stringify(payload)));
  return BACKUP_PREFIX + JSON.stringify({ v: 1, alg: 'pbkdf2-sha256-chacha20poly1305', iter: iterations, salt: toBase64(salt), nonce: toBase64(nonce), ct: toBase64(ct), ...fields });
}

describe('backup file', () => {
  it('round-trips key entries and the allowed plain entries only', async () => {
    const device = await makeDevice('d1', 1, 2);
    device.store.entries.set('calandra.ratchet.dev:x', '{"a":1}');
    device.store.entries.set('tavu.history.v1.u.c', 'not key material');
    const plain = new MemoryPlain();
    plain.setItem('tavu.safety.c1', '{"fp":"1","verified":true}');
    plain.setItem('tavu.lock.pin', 'x');
    plain.setItem('tavu.session', 'secret token');
    const payload = await buildBackup(device.ctx, plain, 'u1', 'ayse', new Date(Date.UTC(2026, 0, 2)));
    expect(Object.keys(payload.vault).sort()).toEqual(['calandra.identity', 'calandra.prekeys', 'calandra.ratchet.dev:x', 'calandra.signing']);
    expect(Object.keys(payload.extra).sort()).toEqual(['tavu.lock.pin', 'tavu.safety.c1']);
    expect(payload.created_at).toBe('2026-01-02T00:00:00.000Z');

    const text = await encryptBackup(payload, `  ${PASSWORD}  `, countingRandom(4));
    const file = JSON.parse(text.slice(BACKUP_PREFIX.length)) as Record<string, unknown>;
    expect(file).toMatchObject({ v: 1, alg: 'pbkdf2-sha256-chacha20poly1305', iter: 600000 });
    expect(fromBase64(String(file.salt))).toHaveLength(16);
    expect(await decryptBackup(`\n${text}\n`, PASSWORD)).toEqual(payload);
  });

  it('refuses a password under 8 characters after trimming', async () => {
    await expect(encryptBackup({} as BackupPayload, '  1234567  ', countingRandom(1))).rejects.toSatisfy((e) =>
      isCryptoFailure(e, 'Yedek şifresi en az 8 karakter'),
    );
  });

  it('uses 600,000 iterations when iter is missing', async () => {
    const withDefault = await fileWith({ iter: undefined }, { kind: 'tavu-backup', vault: {} }, 600_000);
    await expect(decryptBackup(withDefault, PASSWORD)).resolves.toMatchObject({ kind: 'tavu-backup' });
  });

  it.each<[string, () => Promise<string>, CryptoFailure]>([
    ['another prefix', () => Promise.resolve('TBv2.{}'), 'Bu bir Tavu yedeği değil'],
    ['broken JSON', () => Promise.resolve('TBv1.{'), 'Yedek bozulmuş'],
    ['version 2', () => fileWith({ v: 2 }), 'Yedek sürümü desteklenmiyor'],
    ['no salt', () => fileWith({ salt: undefined }), 'Yedek sürümü desteklenmiyor'],
    ['5000 iterations', () => fileWith({ iter: 5000 }), 'Yedek kdf geçersiz'],
    ['2,000,001 iterations', () => fileWith({ iter: 2_000_001 }), 'Yedek kdf geçersiz'],
    ['a wrong password', () => fileWith({}), 'Şifre yanlış veya yedek bozulmuş'],
    ['a payload of another kind', () => fileWith({}, { kind: 'other', vault: {} }), 'Yedek içeriği geçersiz'],
    ['a payload without vault', () => fileWith({}, { kind: 'tavu-backup' }), 'Yedek içeriği geçersiz'],
  ])('refuses %s', async (name, make, reason) => {
    const password = name === 'a wrong password' ? 'yanlış parola' : PASSWORD;
    await expect(decryptBackup(await make(), password)).rejects.toSatisfy((e) => isCryptoFailure(e, reason));
  });
});

describe('restoring', () => {
  it('refuses a backup of another account before writing anything', async () => {
    const device = await makeDevice('d1', 1, 2);
    const writes: unknown[] = [];
    const target = { replaceSensitive: (e: Record<string, string>) => Promise.resolve(void writes.push(e)), plain: new MemoryPlain() };
    const payload = await buildBackup(device.ctx, new MemoryPlain(), 'u1', 'ayse', new Date());
    await expect(restoreBackup(device.ctx, payload, 'u2', target)).rejects.toSatisfy((e) => isCryptoFailure(e, 'Bu yedek başka hesaba ait'));
    expect(writes).toEqual([]);
    expect(target.plain.length).toBe(0);
  });

  it('never reuses a message key, a sender key or a one-time prekey id', async () => {
    const alice = await makeDevice('alice', 11, 3);
    const bob = await makeDevice('bob', 22, 3);
    await startSession(alice.ctx, 'dev:bob', fetched(bob));
    const first = await ratchetEncrypt(alice.ctx, 'dev:bob', 'before backup');
    await ratchetDecrypt(bob.ctx, 'dev:alice', alice.identity, first.ciphertext, JSON.stringify(first.header));
    await giveSenderKey(alice, 'g1');
    const payload = await buildBackup(alice.ctx, new MemoryPlain(), 'u1', 'alice', new Date());
    const afterBackup = await ratchetEncrypt(alice.ctx, 'dev:bob', 'sent after the backup');
    const prekeysBefore = await loadPrekeyStore(alice.ctx);

    let replaced: Record<string, string> = {};
    const plain = new MemoryPlain();
    await restoreBackup(alice.ctx, { ...payload, extra: { 'tavu.safety.c': 'x', 'tavu.session': 'no' } }, 'u1', {
      replaceSensitive: (e) => Promise.resolve(void (replaced = e)),
      plain,
    });
    expect([...plain.items.keys()]).toEqual(['tavu.safety.c']);
    expect(Object.keys(replaced).some((k) => k.startsWith('calandra.ratchet.sk.out.'))).toBe(false);
    expect(Object.keys(replaced).some((k) => k.endsWith('.init'))).toBe(false);

    alice.store.entries.clear();
    for (const [k, v] of Object.entries(replaced)) alice.store.entries.set(k, v);
    const restoredPrekeys = await loadPrekeyStore(alice.ctx);
    const oldIds = new Set(prekeysBefore?.oneTime.map((k) => k.id));
    expect(restoredPrekeys?.oneTime.length).toBe(prekeysBefore?.oneTime.length);
    expect(restoredPrekeys?.oneTime.some((k) => oldIds.has(k.id) || k.id < (prekeysBefore?.nextId ?? 0))).toBe(false);

    const afterRestore = await ratchetEncrypt(alice.ctx, 'dev:bob', 'sent after the restore');
    expect(afterRestore.header.dh).not.toBe(afterBackup.header.dh);
    expect(`${afterRestore.header.dh}:${afterRestore.header.n}`).not.toBe(`${afterBackup.header.dh}:${afterBackup.header.n}`);
  });
});
