import { useEffect, useRef, useState } from 'react';
import type { Session } from '../../lib/session/record';
import { sessionStore } from '../../lib/session/store';
import { LangSelect } from '../common/LangSelect';
import { useLocale } from '../common/LocaleContext';
import { SettingsEntry } from '../settings/SettingsEntry';
import { Avatar } from './Avatar';
import { useChat } from './ChatContext';
import { chatTexts } from './chatTexts';
import { runAction } from './chatToast';

/** The account panel: language, saved messages and signing out. Escape or a click outside closes it. */
function AccountMenu({ onClose }: { onClose(): void }) {
  const { t } = useLocale();
  const { store } = useChat();
  const panel = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    panel.current?.querySelector<HTMLElement>('select, button')?.focus();
    const outside = (event: PointerEvent) => {
      if (panel.current && event.target instanceof Node && !panel.current.contains(event.target) && !(event.target as Element).closest?.('[data-action="account-menu"]')) close.current();
    };
    document.addEventListener('pointerdown', outside, true);
    return () => document.removeEventListener('pointerdown', outside, true);
  }, []);

  return (
    <div
      ref={panel}
      className="account-menu"
      role="group"
      aria-label={t('chat.menu')}
      data-menu="account"
      onKeyDown={(event) => {
        if (event.key === 'Escape') {
          event.stopPropagation();
          close.current();
        }
      }}
    >
      <LangSelect />
      <button
        type="button"
        className="account-menu__item"
        data-action="open-saved"
        onClick={() => {
          close.current();
          runAction(store, store.openSaved(), t('chat.actionFailed'));
        }}
      >
        {chatTexts.savedMessages}
      </button>
      <button type="button" className="account-menu__item account-menu__item--danger" data-action="sign-out" onClick={() => void sessionStore.logout()}>
        {t('placeholder.signOut')}
      </button>
    </div>
  );
}

/** The list pane's header: who is signed in, a new chat, settings and the account menu. */
export function ListHeader({ session, onNewChat }: { session: Session; onNewChat(): void }) {
  const { t } = useLocale();
  const [open, setOpen] = useState(false);
  const toggle = useRef<HTMLButtonElement>(null);
  const name = session.user.display_name || session.user.username;
  return (
    <header className="list-header">
      <Avatar name={name} size={34} />
      <span className="list-header__name" dir="auto" data-user-name>
        {name}
      </span>
      <button type="button" className="icon-button" aria-label={t('chat.newChat')} title={t('chat.newChat')} onClick={onNewChat} data-action="new-chat">
        <svg viewBox="0 0 24 24" width="22" height="22" aria-hidden="true">
          <path fill="currentColor" d="M4 4h16v12H7.2L4 19.2zm7 3v3H8v2h3v3h2v-3h3v-2h-3V7z" />
        </svg>
      </button>
      <SettingsEntry session={session} />
      <button
        ref={toggle}
        type="button"
        className="icon-button"
        aria-label={t('chat.menu')}
        title={t('chat.menu')}
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        data-action="account-menu"
      >
        <svg viewBox="0 0 24 24" width="22" height="22" aria-hidden="true">
          <path fill="currentColor" d="M12 8a2 2 0 1 0 0-4 2 2 0 0 0 0 4zm0 2a2 2 0 1 0 0 4 2 2 0 0 0 0-4zm0 6a2 2 0 1 0 0 4 2 2 0 0 0 0-4z" />
        </svg>
      </button>
      {open && (
        <AccountMenu
          onClose={() => {
            setOpen(false);
            toggle.current?.focus();
          }}
        />
      )}
    </header>
  );
}
