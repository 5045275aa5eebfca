import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { findLinks } from '../../lib/timeline/links';
import { dayLabel } from '../../lib/timeline/days';
import { isEndToEnd, type Conversation } from '../../lib/messages/conversation';
import type { Message } from '../../lib/messages/message';
import { apiFor } from '../../lib/session/apiFor';
import { loadSharedPage, localSharedItems, type SharedApi, sharedMedia, type SharedList, type SharedTab, sharedTabs } from '../../lib/conversations/sharedItems';
import { useLocale } from '../common/LocaleContext';
import { isRtl, tabIndexForKey } from '../common/tabKeys';
import { useChat, useMessaging } from './ChatContext';
import { chatTexts } from './chatTexts';
import { Dialog } from './Dialog';
import { openLink } from './InlineText';
import { MediaViewer } from '../media/MediaViewer';
import { viewerTexts } from '../media/viewerTexts';

const texts = chatTexts.shared;
const noMessages: Message[] = [];

type Remote = SharedList & { status: 'loading' | 'ready' | 'failed' };

const firstLoad: Remote = { items: [], more: false, status: 'loading' };

function dateText(iso: string, now: number, locale: string): string {
  const ms = Date.parse(iso);
  return Number.isNaN(ms) ? '' : dayLabel(ms, now, locale);
}

function SharedRow({ message, tab, date, onView }: { message: Message; tab: SharedTab; date: string; onView(opener: HTMLElement): void }) {
  const when = (
    <time className="shared-item__date" dateTime={message.created_at}>
      {date}
    </time>
  );
  if (tab === 'links') {
    return (
      <li className="shared-item" data-shared-item={message.id}>
        <span className="shared-item__links">
          {findLinks(message.body).map((url, index) => (
            <a key={index} className="shared-item__link" href={url} target="_blank" rel="noopener noreferrer" onClick={(event) => openLink(event, url)}>
              {url}
            </a>
          ))}
        </span>
        {when}
      </li>
    );
  }
  const media = sharedMedia(message);
  return (
    <li className="shared-item" data-shared-item={message.id}>
      <span className="shared-item__kind">{media.label}</span>
      {media.name !== null && (
        <span className="shared-item__name" dir="auto">
          {media.name}
        </span>
      )}
      {media.caption !== '' && (
        <span className="shared-item__caption" dir="auto">
          {media.caption}
        </span>
      )}
      {message.kind === 'image' && (
        <button type="button" className="chat-button chat-button--small chat-button--quiet" onClick={(event) => onView(event.currentTarget)} data-action="shared-view">
          {viewerTexts.open}
        </button>
      )}
      {when}
    </li>
  );
}

/**
 * Media, files and links of a conversation. The service pages them for conversations it can read;
 * for end-to-end encrypted ones only the messages loaded on this device are searched.
 */
export function SharedItemsSheet({ conversation, onClose, api }: { conversation: Conversation; onClose(): void; api?: SharedApi }) {
  const { t, lang } = useLocale();
  const chat = useChat();
  const baseId = useId();
  const secret = isEndToEnd(conversation);
  const messages = useMessaging((s) => s.messages[conversation.id] ?? noMessages);
  const [tab, setTab] = useState<SharedTab>('media');
  const [remote, setRemote] = useState<Remote>(firstLoad);
  const [viewing, setViewing] = useState<{ startId: string; opener: HTMLElement } | null>(null);
  const generation = useRef(0);
  const tabButtons = useRef<Partial<Record<SharedTab, HTMLButtonElement | null>>>({});
  const now = chat.store.deps.now();

  const load = (previous: SharedList | null) => {
    const token = ++generation.current;
    setRemote({ ...(previous ?? firstLoad), status: 'loading' });
    loadSharedPage(api ?? apiFor(chat.session), conversation.id, tab, previous).then(
      (list) => token === generation.current && setRemote({ ...list, status: 'ready' }),
      () => token === generation.current && setRemote((r) => ({ ...r, status: 'failed' })),
    );
  };

  // A tab or conversation change starts over; a late answer for the one before must not land.
  useEffect(() => {
    if (!secret) load(null);
    return () => void (generation.current += 1);
  }, [secret, conversation.id, tab]);

  const local = useMemo(() => (secret ? localSharedItems(messages, tab) : null), [secret, messages, tab]);
  const shown: Remote = local === null ? remote : { items: local, more: false, status: 'ready' };

  const choose = (next: SharedTab) => {
    setTab(next);
    tabButtons.current[next]?.focus();
  };
  const moveTab = (event: KeyboardEvent<HTMLDivElement>) => {
    const target = tabIndexForKey(event.key, sharedTabs.indexOf(tab), sharedTabs.length, isRtl(event.currentTarget));
    if (target === null) return;
    event.preventDefault();
    choose(sharedTabs[target]!);
  };

  const panelId = `${baseId}-panel`;
  return (
    <Dialog label={texts.title} onClose={onClose} sheet="shared-items">
      <h2 className="chat-dialog__title">{texts.title}</h2>
      {secret && <p className="chat-dialog__text">{texts.secretNote}</p>}
      <div className="shared-tabs" role="tablist" aria-label={texts.title} onKeyDown={moveTab}>
        {sharedTabs.map((name) => (
          <button
            key={name}
            ref={(element) => void (tabButtons.current[name] = element)}
            type="button"
            role="tab"
            id={`${baseId}-${name}`}
            className="shared-tabs__tab"
            aria-selected={tab === name}
            aria-controls={panelId}
            tabIndex={tab === name ? 0 : -1}
            data-shared-tab={name}
            data-autofocus={tab === name ? true : undefined}
            onClick={() => choose(name)}
          >
            {texts.tabs[name]}
          </button>
        ))}
      </div>
      <div className="shared-panel" role="tabpanel" id={panelId} aria-labelledby={`${baseId}-${tab}`} data-shared-state={shown.status}>
        {shown.items.length > 0 && (
          <ul className="shared-list">
            {shown.items.map((message) => (
              <SharedRow
                key={message.id}
                message={message}
                tab={tab}
                date={dateText(message.created_at, now, lang)}
                onView={(opener) => setViewing({ startId: message.id, opener })}
              />
            ))}
          </ul>
        )}
        {shown.status === 'ready' && shown.items.length === 0 && <p className="chat-dialog__text">{texts.empty}</p>}
        {shown.status === 'failed' && (
          <p className="chat-dialog__error" role="alert">
            {texts.failed}
          </p>
        )}
        {shown.status === 'loading' && <div className="spinner" role="status" aria-label={t('chat.loading')} />}
        {shown.more && shown.status !== 'loading' && (
          <button type="button" className="chat-button chat-button--quiet" onClick={() => load(shown)} data-action="shared-more">
            {texts.more}
          </button>
        )}
      </div>
      {viewing !== null && (
        <MediaViewer
          session={chat.session}
          items={shown.items.filter((item) => item.kind === 'image')}
          startId={viewing.startId}
          onClose={() => {
            viewing.opener.focus();
            setViewing(null);
          }}
        />
      )}
    </Dialog>
  );
}
