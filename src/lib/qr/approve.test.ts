import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useMemorySlots } from '../accounts/testing/memorySlots';
import { apiTexts } from '../api/errors';
import { setPin } from '../applock/lock';
import { installPlainBrowser } from '../desktop/testing/fakeHostBridge';
import { fakeService, sessionFor } from '../session/testing/fakeService';
import { approveLink, type ApprovalOutcome } from './approve';

const id = '5b0c3f0e-8a51-4a4e-9d6b-0f3c2a1b9e70';
const pk = 'q0Lk3J6v+Yb/2mEo8kC1xZ4tR7uW9aP5sD3fG6hJ8k0=';
const approvePath = `POST /v1/auth/qr/${id}/approve`;
const link = (fields: { id?: string; s?: string; pk?: string } = {}) =>
  `tavu://link?id=${encodeURIComponent(fields.id ?? id)}&s=${encodeURIComponent(fields.s ?? 'sec/ret+1')}&pk=${encodeURIComponent(fields.pk ?? pk)}`;
const stepUpRequired = { status: 403, body: { error: { code: 'step_up_required', message: 'Confirm your password to continue.' } } };

function signedIn() {
  installPlainBrowser();
  const stores = useMemorySlots();
  const session = sessionFor('u1', 'r1');
  stores.local.setItem('tavu.session', JSON.stringify(session));
  return { ...stores, session };
}

let signedInSession: ReturnType<typeof signedIn>;
beforeEach(() => {
  signedInSession = signedIn();
});

function approve(text: string, pin = '', askPassword: (prompt: string) => Promise<string | null> = async () => null): Promise<ApprovalOutcome> {
  return approveLink(signedInSession.session, { text, pin, askPassword });
}

describe('approveLink before sending', () => {
  it.each([
    ['a payload without the secret', `tavu://link?id=${id}&pk=x`, 'QR içeriği eksik'],
    ['an empty paste', '   ', 'QR içeriği eksik'],
    ['an id that is not a UUID', link({ id: 'abc' }), 'Geçerli cihaz bağlama karekodu gerekiyor.'],
    ['a key of 44 characters not ending in "="', link({ pk: `${pk.slice(0, 43)}A` }), 'İki cihazda da uygulamayı güncelle ve yeni karekod oluştur.'],
    ['a URL-safe key', link({ pk: pk.replace('+', '-').replace('/', '_') }), 'İki cihazda da uygulamayı güncelle ve yeni karekod oluştur.'],
    ['a missing key', `tavu://link?id=${id}&s=x`, 'İki cihazda da uygulamayı güncelle ve yeni karekod oluştur.'],
    ['a contact code', 'tavu://add?u=ali&t=tok', 'Bu bir arkadaş karekodu. Kişiler > QR ile tara.'],
    ['a contact code naming an id', `https://tavu.app/add?id=${id}&u=ali`, 'Bu bir arkadaş karekodu. Kişiler > QR ile tara.'],
  ])('refuses %s without a request', async (_case, text, message) => {
    const seen = fakeService({});
    expect(await approve(text)).toEqual({ kind: 'refused', field: 'code', message });
    expect(seen).toEqual([]);
  });

  it('checks the app-lock PIN first, counting wrong entries and naming a running lock-out', async () => {
    const seen = fakeService({});
    await setPin('2468');
    for (let i = 1; i <= 5; i++) {
      expect(await approve(link(), '1111')).toEqual({ kind: 'refused', field: 'pin', message: 'Uygulama kilidi PIN\'i yanlış' });
    }
    expect(signedInSession.local.getItem('tavu.lk.fails')).toBe('5');
    const lockedOut = { kind: 'refused', field: 'pin', message: 'Çok fazla yanlış PIN; biraz bekleyip yeniden dene' };
    expect(await approve(link(), '1111')).toEqual(lockedOut);
    // During the lock-out even the right PIN is turned away.
    expect(await approve(link(), '2468')).toEqual(lockedOut);
    expect(seen).toEqual([]);
  });

  it('asks for the PIN before judging the payload, so a wrong PIN learns nothing about the code', async () => {
    fakeService({});
    await setPin('2468');
    expect(await approve(link({ id: 'abc' }), '1111')).toMatchObject({ field: 'pin' });
  });
});

describe('approveLink sending', () => {
  it('approves a query-only paste with the secret, the key and the session token', async () => {
    const seen = fakeService({ [approvePath]: () => ({ body: { ok: true } }) });
    await setPin('2468');
    const outcome = await approve(link().slice('tavu://link?'.length), '2468');
    expect(outcome).toEqual({ kind: 'linked', message: 'Cihaz bağlandı. Web/masaüstü oturum açacak.' });
    expect(seen).toHaveLength(1);
    expect(seen[0]?.body).toEqual({ secret: 'sec/ret+1', identity_pubkey: pk });
    expect(seen[0]?.headers['Authorization']).toBe('Bearer a-r1');
    expect(seen[0]?.headers['X-Step-Up-Token']).toBeUndefined();
  });

  it('on "step_up_required" asks for the password and repeats with the step-up token, without asking for the PIN again', async () => {
    let approvals = 0;
    const seen = fakeService({
      [approvePath]: () => (++approvals === 1 ? stepUpRequired : { body: { ok: true } }),
      'POST /v1/auth/step-up': () => ({ body: { step_up_token: 'st-9' } }),
    });
    await setPin('2468');
    const askPassword = vi.fn(async () => {
      // A second PIN check would now fail: the repeat must not make one.
      await setPin('9999');
      return 'correct horse';
    });
    expect(await approve(link(), '2468', askPassword)).toMatchObject({ kind: 'linked' });
    expect(askPassword).toHaveBeenCalledWith('Cihaz bağlamak için hesap şifreni doğrula');
    expect(seen.map((request) => request.path)).toEqual([`/v1/auth/qr/${id}/approve`, '/v1/auth/step-up', `/v1/auth/qr/${id}/approve`]);
    expect(seen[1]?.body).toEqual({ password: 'correct horse' });
    expect(seen[2]?.headers['X-Step-Up-Token']).toBe('st-9');
    expect(seen[2]?.body).toEqual(seen[0]?.body);
  });

  it('stays quiet when the password prompt is cancelled', async () => {
    const seen = fakeService({ [approvePath]: () => stepUpRequired });
    expect(await approve(link())).toEqual({ kind: 'cancelled' });
    expect(seen).toHaveLength(1);
  });

  it.each([
    ['a refused step-up shows its message', { status: 401, body: { error: { code: 'bad_password', message: 'Şifre yanlış' } } }, 'Şifre yanlış'],
    ['a step-up answer without a token', { body: {} }, 'Doğrulama başarısız'],
  ])('%s and does not repeat the approval', async (_case, stepUpReply, message) => {
    const seen = fakeService({ [approvePath]: () => stepUpRequired, 'POST /v1/auth/step-up': () => stepUpReply });
    expect(await approve(link(), '', async () => 'pw')).toEqual({ kind: 'failed', message });
    expect(seen.filter((request) => request.path.endsWith('/approve'))).toHaveLength(1);
  });

  it.each([
    ['the service’s message', () => ({ status: 410, body: { error: { code: 'expired', message: 'Karekodun süresi doldu' } } }), 'Karekodun süresi doldu'],
    ['"Bağlanamadı" for an answer without a message', () => ({ status: 400, body: {} }), 'Bağlanamadı'],
    ['the network text when the service is unreachable', () => 'offline' as const, apiTexts.network],
  ])('a failed approval shows %s', async (_case, reply, message) => {
    fakeService({ [approvePath]: reply });
    expect(await approve(link())).toEqual({ kind: 'failed', message });
  });

  it('sends nothing for a session that was signed out meanwhile', async () => {
    const seen = fakeService({});
    signedInSession.local.removeItem('tavu.session');
    expect(await approve(link())).toEqual({ kind: 'failed', message: apiTexts.sessionMissing });
    expect(seen).toEqual([]);
  });
});
