import { ApiError } from '../api/errors';
import { type Conversation, isEndToEnd } from '../messages/conversation';
import { spoilerMarker } from '../messages/mediaBody';
import { notice } from '../messages/state';
import type { MessagingStore } from '../messages/store';
import type { SessionApi } from '../session/apiFor';
import type { Session } from '../session/record';
import type { MediaKind } from './download';
import { type ImageCodec, photoWithoutMetadata, prepareImage } from './prepareImage';
import { newDescriptor } from './reference';
import { mediaTexts } from './texts';
import { blobSource, type ByteSource, fileKeyBytes, sealedSource, type WindowCipher } from './tmv1';
import { type UploadTransport, uploadedMediaOf, uploadError, type UploadedMedia } from './transport';
import { uploadResumable } from './upload';

const mib = 1024 * 1024;
/** Files above this use the resumable protocol; smaller ones a single request. */
export const resumableThreshold = 24 * mib;
const maxCaptionCodePoints = 1024;
const noticeSeconds = 6;

export interface MediaSendOptions {
  conversationId?: string;
  caption?: string;
  spoiler?: boolean;
  viewOnce?: boolean;
  videoNote?: boolean;
  /** Send the picture at its own size and quality (it is still cleaned of metadata). */
  original?: boolean;
  signal?: AbortSignal;
  onProgress?: (sent: number, size: number) => void;
}

export interface MediaSendDeps {
  store: Pick<MessagingStore, 'getState' | 'update' | 'conversation' | 'currentScope' | 'isActive' | 'sendKind' | 'deps'>;
  api(session: Session): Pick<SessionApi, 'uploadMedia'>;
  transport(session: Session): UploadTransport;
  limitBytes(userId: string): number;
  cipher: WindowCipher;
  random(length: number): Uint8Array;
  codec: ImageCodec;
}

/** The largest file a secret chat takes: 4 000 MiB when the account may send 4 GiB, else 2 000 MiB. */
export function secretLimit(accountLimit: number): { bytes: number; text: string } {
  return accountLimit >= 4 * 1024 ** 3 ? { bytes: 4000 * mib, text: mediaTexts.secretLimit4 } : { bytes: 2000 * mib, text: mediaTexts.secretLimit2 };
}

export function kindOfType(type: string): MediaKind {
  for (const kind of ['image', 'video', 'audio'] as const) if (type.startsWith(`${kind}/`)) return kind;
  return 'file';
}

/** The message body: the reference, then the caption line (with the spoiler marker for images and videos). */
export function mediaBody(reference: string, kind: string, caption: string, spoiler: boolean): string {
  if (kind === 'view_once' || kind === 'video_note' || kind === 'audio') return reference;
  const text = Array.from(caption.trim()).slice(0, maxCaptionCodePoints).join('');
  const marked = spoiler && (kind === 'image' || kind === 'video');
  if (text === '' && !marked) return reference;
  return `${reference}\n${marked ? `${spoilerMarker} ` : ''}${text}`.trimEnd();
}

async function uploadWhole(deps: MediaSendDeps, session: Session, source: ByteSource, name: string, type: string, encrypted: boolean): Promise<UploadedMedia> {
  const form = new FormData();
  if (encrypted) form.append('enc', 'tmv1');
  form.append('file', new Blob([(await source.read(0, source.size)) as BlobPart], { type }), name);
  try {
    return uploadedMediaOf(await deps.api(session).uploadMedia(form));
  } catch (error) {
    throw uploadError(error, mediaTexts.uploadFailed);
  }
}

function fail(deps: MediaSendDeps, text: string, banner: boolean): never {
  if (banner) {
    const now = deps.store.deps.now();
    deps.store.update((s) => ({ ...s, flood: notice(text, noticeSeconds, now) }));
  }
  throw new ApiError(0, text);
}

/**
 * Uploads a file for a conversation and sends the message that refers to it. In an end-to-end
 * encrypted conversation the file is sealed ("tmv1") window by window as it uploads, under a
 * fresh key that only the encrypted message carries.
 */
export async function sendMedia(deps: MediaSendDeps, session: Session, chosen: File, options: MediaSendOptions = {}): Promise<void> {
  const { store } = deps;
  const scope = store.currentScope();
  const id = options.conversationId ?? store.getState().openConversationId;
  const conversation: Conversation | undefined = id === null ? undefined : store.conversation(id);
  if (conversation === undefined) fail(deps, mediaTexts.noOpenConversation, false);
  if (!store.isActive(scope, session)) fail(deps, mediaTexts.sessionChangedBefore, false);
  const secret = isEndToEnd(conversation);
  if (options.viewOnce && secret) fail(deps, mediaTexts.viewOnceSecret, true);
  const file = await photoWithoutMetadata(options.original ? chosen : await prepareImage(chosen, deps.codec), deps.codec);
  const type = file.type || 'application/octet-stream';
  let source: ByteSource = blobSource(file);
  let key: Uint8Array | null = null;
  if (secret) {
    const limit = secretLimit(deps.limitBytes(session.user.id));
    if (file.size > limit.bytes) fail(deps, limit.text, false);
    key = deps.random(fileKeyBytes);
    source = sealedSource(source, key, deps.cipher);
  }
  const name = secret ? 'encrypted.bin' : file.name;
  const mime = secret ? 'application/octet-stream' : type;
  const uploaded =
    file.size > resumableThreshold
      ? await uploadResumable(source, { name, mime }, deps.transport(session), {
          limitBytes: deps.limitBytes(session.user.id),
          encrypted: secret,
          ...(options.signal ? { signal: options.signal } : {}),
          ...(options.onProgress ? { onProgress: options.onProgress } : {}),
        })
      : await uploadWhole(deps, session, source, name, mime, secret);
  options.onProgress?.(source.size, source.size);
  if (!store.isActive(scope, session)) fail(deps, mediaTexts.sessionChangedDuring, false);
  let kind: string = secret ? kindOfType(type) : uploaded.kind || 'file';
  if (kind === 'video' && options.videoNote) kind = 'video_note';
  const reference = key !== null ? newDescriptor(uploaded.media.url, key, type, file.name, file.size) : options.viewOnce ? JSON.stringify({ url: uploaded.media.url, media: kind }) : uploaded.media.url;
  const sentKind = options.viewOnce ? 'view_once' : kind;
  await store.sendKind(session, sentKind, mediaBody(reference, sentKind, options.caption ?? '', options.spoiler ?? false), conversation.id);
}
