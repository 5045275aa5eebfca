import { memo, type KeyboardEvent, type MouseEvent } from 'react';
import { rowName, rowPreview, rowTime, unreadBadge } from '../../lib/conversations/row';
import { type Conversation, isEndToEnd } from '../../lib/messages/conversation';
import { useLocale } from '../common/LocaleContext';
import { Avatar } from './Avatar';
import { chatTexts } from './chatTexts';

/** One conversation of the list: name and marks, preview, time, mention mark and unread count. */
const markPaths = {
  pinned: 'M16 3v2h-1v6l3 3v2h-5v5l-1 1-1-1v-5H6v-2l3-3V5H8V3z',
  locked: 'M12 2a5 5 0 0 0-5 5v3H5v12h14V10h-2V7a5 5 0 0 0-5-5zm-3 8V7a3 3 0 0 1 6 0v3z',
  muted: 'M3 9v6h4l5 5V4L7 9zm13.6 3 2.7-2.7-1.4-1.4-2.7 2.7-2.7-2.7-1.4 1.4 2.7 2.7-2.7 2.7 1.4 1.4 2.7-2.7 2.7 2.7 1.4-1.4z',
} as const;

/** A small drawn mark beside the row's name. */
function RowMark({ kind, label }: { kind: keyof typeof markPaths; label: string }) {
  return (
    <span className="conv-row__mark" title={label} aria-label={label} data-mark={kind}>
      <svg viewBox="0 0 24 24" width="14" height="14" aria-hidden="true">
        <path fill="currentColor" d={markPaths[kind]} />
      </svg>
    </span>
  );
}

/** What a row asks of its list; one stable object for all rows, so unchanged rows skip rendering. */
export interface RowActions {
  open(conversation: Conversation): void;
  menu(conversation: Conversation, event: MouseEvent<HTMLElement> | KeyboardEvent<HTMLElement>): void;
  keyDown(index: number, conversation: Conversation, event: KeyboardEvent<HTMLElement>): void;
}

export const ConversationRow = memo(function ConversationRow({
  conversation,
  index,
  active,
  focusable,
  typing,
  now,
  locale,
  actions,
}: {
  conversation: Conversation;
  index: number;
  active: boolean;
  /** The one row in the tab order (roving focus). */
  focusable: boolean;
  typing: boolean;
  now: number;
  locale: string;
  actions: RowActions;
}) {
  const { t } = useLocale();
  const name = rowName(conversation);
  const badge = unreadBadge(conversation.unread);
  const group = conversation.type === 'group';
  return (
    <li role="presentation" className="conv-row__item">
      <button
        type="button"
        role="option"
        aria-selected={active}
        tabIndex={focusable ? 0 : -1}
        className={active ? 'conv-row conv-row--active' : 'conv-row'}
        data-conversation-id={conversation.id}
        data-unread={conversation.unread ?? 0}
        onClick={() => actions.open(conversation)}
        onContextMenu={(event) => {
          event.preventDefault();
          actions.menu(conversation, event);
        }}
        onKeyDown={(event) => actions.keyDown(index, conversation, event)}
      >
        <Avatar name={name} colour={conversation.peer?.avatar_color} />
        <span className="conv-row__main">
          <span className="conv-row__line">
            <span className="conv-row__name" dir="auto">
              {name}
            </span>
            {conversation.pinned && <RowMark kind="pinned" label={t('chat.pinned')} />}
            {isEndToEnd(conversation) && <RowMark kind="locked" label={t('chat.encrypted')} />}
            {conversation.muted && <RowMark kind="muted" label={t('chat.muted')} />}
            {group && <span className="conv-row__tag">{chatTexts.groupTag}</span>}
            <span className="conv-row__time">{rowTime(conversation.last_message_at, now, locale)}</span>
          </span>
          <span className="conv-row__line">
            <span className={typing ? 'conv-row__preview conv-row__preview--typing' : 'conv-row__preview'} dir="auto">
              {rowPreview(conversation, typing)}
            </span>
            {(conversation.unread_mentions ?? 0) > 0 && (
              <span className="conv-row__badge conv-row__badge--mention" data-mark="mention">
                @
              </span>
            )}
            {badge !== '' && (
              <span className={conversation.muted ? 'conv-row__badge conv-row__badge--muted' : 'conv-row__badge'} data-mark="unread">
                {badge}
              </span>
            )}
          </span>
        </span>
      </button>
    </li>
  );
});
