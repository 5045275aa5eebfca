import { describe, expect, it, vi } from 'vitest';
import type { Conversation } from '../messages/conversation';
import { emptyMessagingState } from '../messages/state';
import type { Session } from '../session/record';
import { parseDescriptor } from './reference';
import { kindOfType, mediaBody, type MediaSendDeps, secretLimit, sendMedia } from './send';
import { mediaTexts } from './texts';
import { inlineCipher, sealedSize } from './tmv1';

const marker = '\u2060\u2060sp\u2060\u2060';
const url = '/v1/media/0b6a3c1e-7f2d-4c55-9a1b-2f3e4d5c6b7a';

describe('media message bodies', () => {
  it.each<[string, string, string, boolean, string]>([
    ['a reference alone', 'image', '', false, url],
    ['a caption, trimmed', 'image', '  kedi  ', false, `${url}\nkedi`],
    ['a spoiler image without caption', 'image', '', true, `${url}\n${marker}`],
    ['a spoiler video with caption', 'video', 'bak', true, `${url}\n${marker} bak`],
    ['no spoiler on files', 'file', 'rapor', true, `${url}\nrapor`],
    ['no caption on voice notes', 'audio', 'dinle', false, url],
    ['no caption on video notes', 'video_note', 'izle', false, url],
    ['no caption on view-once', 'view_once', 'bir kez', true, url],
  ])('%s', (_name, kind, caption, spoiler, expected) => {
    expect(mediaBody(url, kind, caption, spoiler)).toBe(expected);
  });

  it('cuts a caption to 1 024 code points', () => {
    const body = mediaBody(url, 'image', '🙂'.repeat(1100), false);
    expect(Array.from(body.split('\n')[1]!)).toHaveLength(1024);
  });

  it.each([
    ['image/png', 'image'],
    ['video/webm', 'video'],
    ['audio/ogg', 'audio'],
    ['application/pdf', 'file'],
    ['', 'file'],
  ])('a type of %s is a %s', (type, kind) => {
    expect(kindOfType(type)).toBe(kind);
  });

  it.each([
    [4 * 1024 ** 3, 4000 * 1024 * 1024, mediaTexts.secretLimit4],
    [2 * 1024 ** 3, 2000 * 1024 * 1024, mediaTexts.secretLimit2],
  ])('an account limit of %i allows %i bytes in secret chats', (account, bytes, text) => {
    expect(secretLimit(account)).toEqual({ bytes, text });
  });
});

describe('sendMedia', () => {
  const session = { user: { id: 'u1' } } as unknown as Session;

  function harness(type: 'direct' | 'secret', open: string | null = 'c1') {
    const conversation = { id: 'c1', type } as unknown as Conversation;
    let state = { ...emptyMessagingState(), openConversationId: open };
    const uploaded: { form: FormData }[] = [];
    const deps: MediaSendDeps = {
      store: {
        getState: () => state,
        update: (change) => {
          state = change(state);
        },
        conversation: (id) => (id === 'c1' ? conversation : undefined),
        currentScope: () => 1,
        isActive: () => true,
        sendKind: vi.fn(async () => undefined),
        deps: { now: () => 1000 } as MediaSendDeps['store']['deps'],
      },
      api: () => ({
        uploadMedia: vi.fn(async (form: FormData) => {
          uploaded.push({ form });
          return { media: { id: 'm1', url }, kind: 'video' };
        }),
      }),
      transport: () => {
        throw new Error('small files go in one request');
      },
      limitBytes: () => 2 * 1024 ** 3,
      cipher: inlineCipher,
      random: (length) => new Uint8Array(length).fill(9),
      codec: { toJpeg: vi.fn(async () => new Blob([new Uint8Array(10)], { type: 'image/jpeg' })) },
    };
    return { deps, uploaded, state: () => state };
  }

  const file = new File([new Uint8Array(70_000).fill(1)], 'kedi.mp4', { type: 'video/mp4' });

  it('sends a cloud video as its media path with the caption', async () => {
    const { deps, uploaded } = harness('direct');
    await sendMedia(deps, session, file, { caption: 'kedi', spoiler: true });
    const sent = uploaded[0]!.form.get('file') as File;
    expect([sent.name, sent.size, uploaded[0]!.form.has('enc')]).toEqual(['kedi.mp4', 70_000, false]);
    expect(deps.store.sendKind).toHaveBeenCalledWith(session, 'video', `${url}\n${marker} kedi`, 'c1');
  });

  it('seals a secret-chat file and sends a descriptor that names the original', async () => {
    const { deps, uploaded } = harness('secret');
    await sendMedia(deps, session, file, { caption: 'gizli' });
    const form = uploaded[0]!.form;
    const sealed = form.get('file') as File;
    expect([form.get('enc'), sealed.name, sealed.type, sealed.size]).toEqual(['tmv1', 'encrypted.bin', 'application/octet-stream', sealedSize(70_000)]);
    // Nothing of the plaintext goes up: the sealed bytes differ from the file's.
    expect(new Uint8Array(await sealed.arrayBuffer()).slice(0, 64).every((b) => b === 1)).toBe(false);
    const [, kind, body] = vi.mocked(deps.store.sendKind).mock.calls[0]!;
    expect(kind).toBe('video');
    const [reference, caption] = body.split('\n');
    expect(parseDescriptor(reference!)).toMatchObject({ url, t: 'video/mp4', n: 'kedi.mp4', s: 70_000 });
    expect(caption).toBe('gizli');
  });

  // A 3 000 px JPEG whose comment must not leave the device; unless asked for the original, it is also scaled.
  const comment = [0xff, 0xfe, 0, 7, ...new TextEncoder().encode('konum')];
  const photo = Uint8Array.from([0xff, 0xd8, ...comment, 0xff, 0xc0, 0, 11, 8, 0x0b, 0xb8, 0x0b, 0xb8, 1, 1, 0x11, 0, 0xff, 0xda, 0, 8, 1, 1, 0, 0, 0x3f, 0, ...new Uint8Array(2990), 0xff, 0xd9]);

  it.each<[string, object, number]>([
    ['a photo, scaled', {}, 10],
    ['a photo in original quality', { original: true }, photo.length - comment.length],
  ])('cleans %s of its comment before upload', async (_name, options, sentSize) => {
    const { deps, uploaded } = harness('direct');
    await sendMedia(deps, session, new File([photo], 'manzara.jpg', { type: 'image/jpeg' }), options);
    const sent = new Uint8Array(await (uploaded[0]!.form.get('file') as File).arrayBuffer());
    expect(sent.length).toBe(sentSize);
    expect(new TextDecoder('latin1').decode(sent)).not.toContain('konum');
  });

  it.each<[string, 'direct' | 'secret', string | null, object, string]>([
    ['no open conversation', 'direct', null, {}, mediaTexts.noOpenConversation],
    ['view-once in a secret chat', 'secret', 'c1', { viewOnce: true }, mediaTexts.viewOnceSecret],
  ])('refuses %s before uploading', async (_name, type, open, options, text) => {
    const { deps, uploaded } = harness(type, open);
    await expect(sendMedia(deps, session, file, options)).rejects.toThrow(text);
    expect(uploaded).toHaveLength(0);
    expect(deps.store.sendKind).not.toHaveBeenCalled();
  });

  it('shows the view-once refusal on the banner', async () => {
    const { deps, state } = harness('secret');
    await sendMedia(deps, session, file, { viewOnce: true }).catch(() => undefined);
    expect(state().flood?.message).toBe(mediaTexts.viewOnceSecret);
  });
});
