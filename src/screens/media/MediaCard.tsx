import { type RefObject, useRef, useState } from 'react';
import { autoDownloadPreference, downloadsNow } from '../../lib/media/autoDownload';
import type { MediaKind, OpenedMedia } from '../../lib/media/download';
import { parseDescriptor } from '../../lib/media/reference';
import { kindLabels, mediaTexts } from '../../lib/media/texts';
import { splitMediaBody } from '../../lib/messages/mediaBody';
import type { Message } from '../../lib/messages/message';
import type { Session } from '../../lib/session/record';
import { MediaViewer } from './MediaViewer';
import { useOpenedMedia } from './useOpenedMedia';
import { viewerTexts } from './viewerTexts';
import './media.css';

/** Encrypted files larger than this wait for the user's tap. */
const largeEncryptedBytes = 48 * 1024 * 1024;
const idLike = /^[0-9a-f-]{16,}$/i;

function kindOf(messageKind: string): MediaKind {
  if (messageKind === 'video_note') return 'video';
  return messageKind === 'image' || messageKind === 'video' || messageKind === 'audio' ? messageKind : 'file';
}

function fileName(reference: string): string {
  const descriptor = parseDescriptor(reference);
  if (descriptor !== null && descriptor.n.trim() !== '') return descriptor.n;
  const last = reference.split(/[?#]/)[0]!.split('/').at(-1) ?? '';
  return last === '' || idLike.test(last) ? mediaTexts.document : last;
}

/** A media message's card: the image, video, voice or file, loaded by the auto-download policy or on tap. */
export function MediaCard({ message, session, gallery }: { message: Message; session: Session; gallery?: () => readonly Message[] }) {
  const { reference, caption, spoiler } = splitMediaBody(message.body);
  const kind = kindOf(message.kind);
  const descriptor = parseDescriptor(reference);
  const large = descriptor !== null && descriptor.s > largeEncryptedBytes;
  const automatic = !large && downloadsNow(autoDownloadPreference()[kind]);
  const { phase, load, retry, failed } = useOpenedMedia(reference, kind, session, automatic);
  const [revealed, setRevealed] = useState(!spoiler);
  const [viewing, setViewing] = useState<readonly Message[] | null>(null);
  const opener = useRef<HTMLButtonElement>(null);
  const openImage = gallery === undefined ? undefined : () => setViewing(gallery());
  const closeViewer = () => {
    setViewing(null);
    opener.current?.focus();
  };

  let content;
  if (phase.type === 'waiting') {
    const label = large ? `${mediaTexts.downloadAndOpen}${Math.round(descriptor.s / (1024 * 1024))} MB` : `${kindLabels[kind]}${mediaTexts.tapToDownload}`;
    content = (
      <button type="button" className="media-card__action" onClick={load} data-media="download">
        {label}
      </button>
    );
  } else if (phase.type === 'loading') {
    content = (
      <span className="media-card__status" role="status" data-media="loading">
        {mediaTexts.loading}
        {phase.percent !== null && ` ${phase.percent}%`}
      </span>
    );
  } else if (phase.type === 'failed') {
    content = (
      <button type="button" className="media-card__action media-card__action--failed" onClick={retry} data-media="failed" title={phase.text}>
        {`${kindLabels[kind]}${mediaTexts.loadFailed}`}
      </button>
    );
  } else {
    content = <Shown kind={message.kind} media={phase.media} name={fileName(reference)} onError={failed} opener={opener} onOpen={openImage} />;
  }
  return (
    <span className="media-card" data-media-kind={message.kind}>
      <span className={revealed ? 'media-card__media' : 'media-card__media media-card__media--spoiler'}>
        {content}
        {!revealed && (
          <button type="button" className="media-card__spoiler" onClick={() => setRevealed(true)} data-media="spoiler">
            {mediaTexts.spoiler}
          </button>
        )}
      </span>
      {caption !== '' && (
        <span className="media-card__caption" dir="auto">
          {caption}
        </span>
      )}
      {viewing !== null && <MediaViewer session={session} items={viewing.some((m) => m.id === message.id) ? viewing : [message]} startId={message.id} onClose={closeViewer} />}
    </span>
  );
}

interface ShownProps {
  kind: string;
  media: OpenedMedia;
  name: string;
  onError(): void;
  opener: RefObject<HTMLButtonElement | null>;
  onOpen: (() => void) | undefined;
}

function Shown({ kind, media, name, onError, opener, onOpen }: ShownProps) {
  if (kind === 'image') {
    const image = <img className="media-card__image" src={media.url} alt={name} onError={onError} data-media="image" />;
    if (onOpen === undefined) return image;
    return (
      <button type="button" ref={opener} className="media-card__image-button" title={viewerTexts.open} onClick={onOpen} data-media="open">
        {image}
      </button>
    );
  }
  if (kind === 'video') return <video className="media-card__video" src={media.url} controls preload="metadata" onError={onError} data-media="video" />;
  if (kind === 'video_note') return <video className="media-card__note" src={media.url} muted autoPlay loop playsInline onError={onError} data-media="video-note" />;
  if (kind === 'audio') return <audio className="media-card__audio" src={media.url} controls preload="metadata" onError={onError} data-media="audio" />;
  return (
    <a className="media-card__file" href={media.url} download={name} data-media="file">
      <span aria-hidden="true">📄</span> {name}
    </a>
  );
}
