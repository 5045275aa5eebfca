import { type KeyboardEvent, useEffect, useId, useRef, useState } from 'react';
import { errorText } from '../../lib/api/errors';
import { apiFor } from '../../lib/session/apiFor';
import { useLocale } from '../common/LocaleContext';
import { Avatar } from './Avatar';
import { useChat } from './ChatContext';
import { chatTexts } from './chatTexts';
import { runAction } from './chatToast';
import { Dialog } from './Dialog';
import { type FoundUser, searchUsers } from '../../lib/people/userSearch';

const searchDelayMs = 150;

type Found = { state: 'idle' } | { state: 'searching' } | { state: 'done'; users: FoundUser[] } | { state: 'failed'; message: string };

/** Finds people by name and starts a chat with one of them, secret when chosen and possible. */
export function NewChatDialog({ onClose, search }: { onClose(): void; search?: (query: string) => Promise<FoundUser[]> }) {
  const { t } = useLocale();
  const chat = useChat();
  const { store } = chat;
  const id = useId();
  const [query, setQuery] = useState('');
  const [found, setFound] = useState<Found>({ state: 'idle' });

  useEffect(() => {
    if (query.trim() === '') {
      setFound({ state: 'idle' });
      return;
    }
    let current = true;
    const timer = setTimeout(() => {
      setFound({ state: 'searching' });
      (search ?? ((q: string) => searchUsers(apiFor(chat.session), q)))(query).then(
        (users) => current && setFound({ state: 'done', users: users.filter((u) => u.id !== chat.session.user.id) }),
        (error: unknown) => current && setFound({ state: 'failed', message: errorText(error, chatTexts.searchFailed) }),
      );
    }, searchDelayMs);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [query, chat, search]);

  const start = (user: FoundUser, secret?: boolean) => {
    onClose();
    runAction(store, store.startChat(user, secret), t('chat.actionFailed'));
  };

  // Enter pressed before the answer came acts on the answer.
  const enterPending = useRef(false);
  const results = useRef<HTMLUListElement>(null);
  const takeResults = (users: FoundUser[]) => {
    if (users.length === 1) start(users[0]!);
    else results.current?.querySelector<HTMLButtonElement>('[data-action="start-chat"]')?.focus();
  };
  useEffect(() => {
    if (!enterPending.current || found.state === 'idle' || found.state === 'searching') return;
    enterPending.current = false;
    if (found.state === 'done') takeResults(found.users);
  });
  const searchKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter' || event.nativeEvent.isComposing || query.trim() === '') return;
    event.preventDefault();
    if (found.state === 'done') takeResults(found.users);
    else enterPending.current = true;
  };

  return (
    <Dialog label={t('chat.newChat')} onClose={onClose} sheet="new-chat">
      <h2 className="chat-dialog__title">{t('chat.newChat')}</h2>
      <div className="chat-field">
        <label htmlFor={id}>{chatTexts.searchPeople}</label>
        <input
          id={id}
          className="chat-field__input"
          name="user-search"
          type="search"
          autoComplete="off"
          value={query}
          data-autofocus
          onChange={(event) => {
            enterPending.current = false;
            setQuery(event.target.value);
          }}
          onKeyDown={searchKeyDown}
        />
      </div>
      <div className="found" aria-live="polite">
        {found.state === 'searching' && <div className="spinner" role="status" aria-label={t('chat.loading')} />}
        {found.state === 'failed' && (
          <p className="chat-dialog__error" role="alert">
            {found.message}
          </p>
        )}
        {found.state === 'done' && found.users.length === 0 && <p className="chat-dialog__text">{t('chat.noPeople')}</p>}
        {found.state === 'done' && found.users.length > 0 && (
          <ul className="found__list" ref={results}>
            {found.users.map((user) => (
              <li key={user.id} className="found__row" data-user-id={user.id}>
                <Avatar name={user.display_name || user.username} colour={user.avatar_color} size={38} />
                <span className="found__names">
                  <span className="found__name" dir="auto">
                    {user.display_name || user.username}
                  </span>
                  <span className="found__username">@{user.username}</span>
                </span>
                <button type="button" className="chat-button chat-button--small" data-action="start-chat" onClick={() => start(user)}>
                  {chatTexts.message}
                </button>
                {user.identity_pubkey && (
                  <button type="button" className="chat-button chat-button--small chat-button--quiet" data-action="start-secret-chat" onClick={() => start(user, true)}>
                    {chatTexts.secretChoice}
                  </button>
                )}
              </li>
            ))}
          </ul>
        )}
      </div>
      <div className="chat-dialog__actions">
        <button
          type="button"
          className="chat-button chat-button--quiet"
          data-action="open-saved"
          onClick={() => {
            onClose();
            runAction(store, store.openSaved(), t('chat.actionFailed'));
          }}
        >
          {chatTexts.savedMessages}
        </button>
        <button type="button" className="chat-button chat-button--quiet" onClick={onClose}>
          {chatTexts.cancel}
        </button>
      </div>
    </Dialog>
  );
}
