import { useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import type { Conversation } from '../../lib/messages/conversation';
import { useLocale } from '../common/LocaleContext';
import { useMessaging } from './ChatContext';
import { ConversationRow, type RowActions } from './ConversationRow';
import { opensMenu, rovingTarget } from './rovingKeys';
import { useNow } from './useNow';

/**
 * The rows of one filter. One row is in the tab order; arrow keys, Home and End move between rows,
 * Enter opens, the context key or a right click opens the row menu.
 */
export function ConversationList({
  conversations,
  onOpen,
  onMenu,
}: {
  conversations: readonly Conversation[];
  onOpen(conversation: Conversation): void;
  onMenu(conversation: Conversation, opener: HTMLElement, at: { x: number; y: number }): void;
}) {
  const { t, lang } = useLocale();
  const now = useNow();
  const openId = useMessaging((s) => s.openConversationId);
  const typing = useMessaging((s) => s.typing);
  const [focusedId, setFocusedId] = useState<string | null>(null);
  const list = useRef<HTMLUListElement>(null);
  const current = conversations.some((c) => c.id === focusedId) ? focusedId : (conversations.find((c) => c.id === openId)?.id ?? conversations[0]?.id ?? null);

  const keyDown = (index: number, conversation: Conversation, event: KeyboardEvent<HTMLElement>) => {
    if (opensMenu(event)) {
      event.preventDefault();
      const box = event.currentTarget.getBoundingClientRect();
      onMenu(conversation, event.currentTarget, { x: box.left + 24, y: box.bottom - 8 });
      return;
    }
    const target = rovingTarget(event.key, index, conversations.length);
    if (target === null) return;
    event.preventDefault();
    const next = conversations[target]!;
    setFocusedId(next.id);
    list.current?.querySelectorAll<HTMLElement>('[data-conversation-id]')[target]?.focus();
  };

  const menu = (conversation: Conversation, event: MouseEvent<HTMLElement> | KeyboardEvent<HTMLElement>) => {
    const at = 'clientX' in event ? { x: event.clientX, y: event.clientY } : { x: 0, y: 0 };
    onMenu(conversation, event.currentTarget, at);
  };

  const open = (conversation: Conversation) => {
    setFocusedId(conversation.id);
    onOpen(conversation);
  };

  // The rows hold one stable object that always calls this render's handlers.
  const latest = useRef({ open, menu, keyDown });
  latest.current = { open, menu, keyDown };
  const actions = useMemo<RowActions>(
    () => ({
      open: (conversation) => latest.current.open(conversation),
      menu: (conversation, event) => latest.current.menu(conversation, event),
      keyDown: (index, conversation, event) => latest.current.keyDown(index, conversation, event),
    }),
    [],
  );

  return (
    <ul ref={list} className="conv-list" role="listbox" aria-label={t('chat.listLabel')} data-list="conversations">
      {conversations.map((conversation, index) => (
        <ConversationRow
          key={conversation.id}
          conversation={conversation}
          index={index}
          active={conversation.id === openId}
          focusable={conversation.id === current}
          typing={typing[conversation.id] === true}
          now={now}
          locale={lang}
          actions={actions}
        />
      ))}
    </ul>
  );
}
