import { useLayoutEffect, useRef, type KeyboardEvent } from 'react';
import { type Conversation, isEndToEnd } from '../../lib/messages/conversation';
import { AttachSheet, documentTypes } from '../media/AttachSheet';
import { attachTexts } from '../media/attachTexts';
import { chatTexts } from './chatTexts';
import { useChat, useMessaging } from './ChatContext';

const minHeightPx = 42;
const maxHeightPx = 140;
/** On narrow windows Enter adds a line and only the send button sends. */
const narrowQuery = '(max-width: 899px)';

function enterSends(): boolean {
  return typeof window.matchMedia !== 'function' || !window.matchMedia(narrowQuery).matches;
}

/** Who may not post here: a note stands in for the composer. */
export function postingNote(conversation: Conversation): string | null {
  if (conversation['my_role'] === 'admin') return null;
  if (conversation['channel'] === true) return chatTexts.channelAdminsOnly;
  if (conversation['send_policy'] === 'admins') return chatTexts.groupAdminsOnly;
  return null;
}

/**
 * The text area and send button of the open conversation. Enter sends (Shift+Enter adds a line);
 * while editing, sending hands the text to `onSubmitEdit` instead. Escape cancels a reply or an
 * edit through `onCancel`, which is null when there is neither.
 */
export function Composer({
  conversation,
  editing,
  onCancel,
  onSubmitEdit,
  onSent,
  files,
  onFiles,
}: {
  conversation: Conversation;
  /** Files chosen or dropped and waiting in the attach sheet. */
  files: File[];
  onFiles(files: File[]): void;
  editing: boolean;
  onCancel: (() => void) | null;
  onSubmitEdit(text: string): void;
  onSent(): void;
}) {
  const chat = useChat();
  const { store } = chat;
  const text = useMessaging((s) => s.composer);
  const area = useRef<HTMLTextAreaElement>(null);
  const picker = useRef<HTMLInputElement>(null);
  const secret = isEndToEnd(conversation);
  const blank = text.trim() === '';

  useLayoutEffect(() => {
    const element = area.current;
    if (!element) return;
    element.style.height = `${minHeightPx}px`;
    // The border sits outside scrollHeight; without it the box is 2px short and shows a scrollbar.
    const wanted = element.scrollHeight + element.offsetHeight - element.clientHeight;
    element.style.height = `${Math.min(maxHeightPx, Math.max(minHeightPx, wanted))}px`;
    element.style.overflowY = wanted > maxHeightPx ? 'auto' : 'hidden';
  }, [text]);

  const note = postingNote(conversation);
  if (note !== null) {
    return (
      <p className="composer-note" data-composer="closed">
        {note}
      </p>
    );
  }

  const submit = () => {
    if (editing) {
      onSubmitEdit(text);
      return;
    }
    if (blank) return;
    void store.send(chat.session);
    onSent();
    area.current?.focus();
  };

  const keyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.altKey && event.key.toLowerCase() === 'a') {
      event.preventDefault();
      picker.current?.click();
      return;
    }
    if (event.key === 'Escape' && onCancel && !event.nativeEvent.isComposing) {
      event.preventDefault();
      onCancel();
      return;
    }
    if (event.key !== 'Enter' || event.shiftKey || event.nativeEvent.isComposing || !enterSends()) return;
    event.preventDefault();
    submit();
  };

  const closeSheet = () => {
    onFiles([]);
    area.current?.focus();
  };

  return (
    <>
      {files.length > 0 && (
        <AttachSheet store={store} session={chat.session} conversationId={conversation.id} files={files} onFiles={onFiles} onClose={closeSheet} />
      )}
      <form
        className="composer"
        data-composer="open"
        onSubmit={(event) => {
          event.preventDefault();
          submit();
        }}
      >
        <button type="button" className="composer__attach" aria-label={attachTexts.attach} title={`${attachTexts.attach} (Alt+A)`} onClick={() => picker.current?.click()} data-action="attach">
          <svg viewBox="0 0 24 24" width="22" height="22" aria-hidden="true">
            <path
              fill="currentColor"
              d="M16.5 6.5v10.6a4.5 4.5 0 0 1-9 0V5.8a3 3 0 0 1 6 0v10.3a1.5 1.5 0 0 1-3 0V6.5H9v9.6a3 3 0 0 0 6 0V5.8a4.5 4.5 0 0 0-9 0v11.3a6 6 0 0 0 12 0V6.5z"
            />
          </svg>
        </button>
        <input
          ref={picker}
          type="file"
          multiple
          hidden
          accept={`image/*,video/*,audio/*,${documentTypes}`}
          data-attach="picker"
          onChange={(event) => {
            const chosen = Array.from(event.target.files ?? []);
            event.target.value = '';
            if (chosen.length > 0) onFiles(chosen);
          }}
        />
        <textarea
          ref={area}
          name="composer"
          className="composer__input"
          rows={1}
          value={text}
          aria-label={secret ? chatTexts.secretComposer : chatTexts.composerLabel}
          placeholder={secret ? chatTexts.secretComposer : chatTexts.composerPlaceholder}
          onChange={(event) => store.setComposer(event.target.value)}
          onKeyDown={keyDown}
          autoComplete="off"
        />
        <button type="submit" className="composer__send" disabled={blank && !editing} aria-label={chatTexts.send} title={chatTexts.send} data-action="send">
          <svg viewBox="0 0 24 24" width="22" height="22" aria-hidden="true">
            <path fill="currentColor" d="M3.4 20.4 21 12 3.4 3.6 3.4 10.2 15 12 3.4 13.8z" />
          </svg>
        </button>
      </form>
    </>
  );
}
