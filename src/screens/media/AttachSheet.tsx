import { lazy, Suspense, useEffect, useRef, useState } from 'react';
import { errorText } from '../../lib/api/errors';
import { sendMedia } from '../../lib/media/send';
import { mediaTexts } from '../../lib/media/texts';
import { mediaSendDeps } from '../../lib/media/wiring';
import type { MessagingStore } from '../../lib/messages/store';
import type { Session } from '../../lib/session/record';
import { attachTexts } from './attachTexts';
import { editorTexts } from './editorTexts';

// The editor and its canvas code load the first time someone edits a photo.
const ImageEditor = lazy(() => import('./ImageEditor'));

const editable = (file: File) => file.type.startsWith('image/') && file.type !== 'image/gif';

/** What the picker offers besides images, videos and sounds. */
export const documentTypes = '.pdf,.doc,.docx,.xls,.xlsx,.ppt,.pptx,.txt,.zip';

/** A small picture of a chosen photo or video, drawn from the file on this device; other files get an icon. */
function Thumbnail({ file }: { file: File }) {
  const visual = file.type.startsWith('image/') || file.type.startsWith('video/');
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    if (!visual) return undefined;
    const created = URL.createObjectURL(file);
    setUrl(created);
    return () => URL.revokeObjectURL(created);
  }, [file, visual]);
  if (url !== null && file.type.startsWith('image/')) return <img className="attach-sheet__thumb" src={url} alt="" data-attach="thumb" />;
  if (url !== null) return <video className="attach-sheet__thumb" src={url} muted preload="metadata" aria-hidden="true" data-attach="thumb" />;
  return (
    <span className="attach-sheet__thumb attach-sheet__thumb--icon" aria-hidden="true" data-attach="thumb">
      {file.type.startsWith('audio/') ? '🎵' : '📄'}
    </span>
  );
}

function sizeText(bytes: number): string {
  if (bytes < 1024 * 1024) return `${Math.max(1, Math.round(bytes / 1024))} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/**
 * The chosen files before they go: a caption for the first, the spoiler option, and one upload at
 * a time with its progress and a cancel. A failed file stays with the rest, ready to send again.
 */
export function AttachSheet({ store, session, conversationId, files, onFiles, onClose }: { store: MessagingStore; session: Session; conversationId: string; files: readonly File[]; onFiles(files: File[]): void; onClose(): void }) {
  const [caption, setCaption] = useState('');
  const [spoiler, setSpoiler] = useState(false);
  const [original, setOriginal] = useState(false);
  const [editing, setEditing] = useState<number | null>(null);
  const [edited, setEdited] = useState<ReadonlySet<File>>(new Set());
  const [progress, setProgress] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const running = useRef<AbortController | null>(null);
  const sendButton = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    sendButton.current?.focus();
    return () => running.current?.abort();
  }, []);

  const send = async () => {
    setError(null);
    let rest = [...files];
    let first = true;
    while (rest.length > 0) {
      if (store.getState().openConversationId !== conversationId) {
        setError(mediaTexts.conversationChanged);
        return;
      }
      const controller = new AbortController();
      running.current = controller;
      setProgress(0);
      try {
        await sendMedia(mediaSendDeps(store), session, rest[0]!, {
          conversationId,
          caption: first ? caption : '',
          spoiler,
          original,
          signal: controller.signal,
          onProgress: (sent, size) => setProgress(size === 0 ? 100 : Math.floor((sent / size) * 100)),
        });
      } catch (failure) {
        if (controller.signal.aborted) return;
        setProgress(null);
        setError(errorText(failure, mediaTexts.sendFailed));
        return;
      } finally {
        running.current = null;
      }
      first = false;
      if (caption !== '') setCaption('');
      rest = rest.slice(1);
      onFiles(rest);
    }
    setProgress(null);
    onClose();
  };

  const cancel = () => {
    running.current?.abort();
    setProgress(null);
    onClose();
  };

  const busy = progress !== null;
  return (
    <section
      className="attach-sheet"
      role="dialog"
      aria-label={attachTexts.title}
      data-attach="sheet"
      onKeyDown={(event) => {
        if (event.key === 'Escape') {
          event.preventDefault();
          cancel();
        }
      }}
    >
      <ul className="attach-sheet__files">
        {files.map((file, index) => (
          <li key={`${file.name}-${index}`} className="attach-sheet__file" data-attach="file">
            <Thumbnail file={file} />
            <span className="attach-sheet__about">
              <span className="attach-sheet__name">{file.name}</span>
              {edited.has(file) && (
                <span className="attach-sheet__edited" data-attach="edited">
                  {editorTexts.edited}
                </span>
              )}
              {editable(file) && (
                <button type="button" className="attach-sheet__edit" onClick={() => setEditing(index)} disabled={busy} data-attach="edit">
                  {editorTexts.open}
                </button>
              )}
            </span>
            <span className="attach-sheet__size">{sizeText(file.size)}</span>
          </li>
        ))}
      </ul>
      {editing !== null && files[editing] !== undefined && (
        <Suspense fallback={null}>
          <ImageEditor
            file={files[editing]}
            onCancel={() => setEditing(null)}
            onSave={(file) => {
              onFiles(files.map((chosen, index) => (index === editing ? file : chosen)));
              setEdited((before) => new Set(before).add(file));
              setEditing(null);
            }}
          />
        </Suspense>
      )}
      <input
        className="attach-sheet__caption"
        value={caption}
        onChange={(event) => setCaption(event.target.value)}
        placeholder={attachTexts.caption}
        aria-label={attachTexts.caption}
        disabled={busy}
        data-attach="caption"
      />
      <label className="attach-sheet__option">
        <input type="checkbox" checked={spoiler} onChange={(event) => setSpoiler(event.target.checked)} disabled={busy} data-attach="spoiler" />
        {mediaTexts.spoilerOption}
      </label>
      <label className="attach-sheet__option">
        <input type="checkbox" checked={original} onChange={(event) => setOriginal(event.target.checked)} disabled={busy} data-attach="original" />
        {mediaTexts.originalOption}
      </label>
      {busy && (
        <div className="attach-sheet__progress" role="status" data-attach="progress">
          <progress max={100} value={progress} />
          <span>{`${progress}%`}</span>
        </div>
      )}
      {error !== null && (
        <p className="attach-sheet__error" role="alert" data-attach="error">
          {error}
        </p>
      )}
      <div className="attach-sheet__actions">
        <button type="button" onClick={cancel} data-attach="cancel">
          {attachTexts.cancel}
        </button>
        <button type="button" ref={sendButton} onClick={() => void send()} disabled={busy || files.length === 0} data-attach="send">
          {error !== null ? attachTexts.retry : attachTexts.send}
        </button>
      </div>
    </section>
  );
}
