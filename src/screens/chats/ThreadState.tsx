import { useEffect, useState } from 'react';
import type { Conversation } from '../../lib/messages/conversation';
import { useLocale } from '../common/LocaleContext';
import { useChat } from './ChatContext';

/** How long an empty thread of a conversation with history may load before it counts as failed. */
const loadPatienceMs = 8_000;

/**
 * Over the thread of a conversation with messages whose list has not come yet: a spinner, then a
 * way to try again. A list that came empty (everything disappeared or was deleted for me) needs neither.
 */
export function ThreadState({ conversation, loaded }: { conversation: Conversation; loaded: boolean }) {
  const { t } = useLocale();
  const { store } = useChat();
  const [attempt, setAttempt] = useState(0);
  const [late, setLate] = useState(false);
  const expected = !loaded && ((conversation.last_seq ?? 0) > 0 || !!conversation.last_message_at);

  useEffect(() => {
    setLate(false);
    if (!expected) return;
    const timer = setTimeout(() => setLate(true), loadPatienceMs);
    return () => clearTimeout(timer);
  }, [expected, attempt]);

  if (!expected) return null;
  if (!late) {
    return (
      <div className="thread-state" role="status" data-thread-state="loading">
        <div className="spinner" aria-hidden="true" />
        <span className="visually-hidden">{t('chat.loading')}</span>
      </div>
    );
  }
  return (
    <div className="thread-state" role="alert" data-thread-state="failed">
      <p>{t('chat.loadFailed')}</p>
      <button
        type="button"
        className="chat-button chat-button--small"
        onClick={() => {
          setAttempt((a) => a + 1);
          void store.open(conversation.id);
        }}
      >
        {t('chat.retryLoad')}
      </button>
    </div>
  );
}
