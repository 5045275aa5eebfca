import { type Ref, useCallback, useMemo } from 'react';
import { canRetry } from '../../lib/messages/canRetry';
import type { Conversation } from '../../lib/messages/conversation';
import type { FoldedTimeline } from '../../lib/messages/fold';
import type { Message } from '../../lib/messages/message';
import { aggregateReactions } from '../../lib/messages/reactions';
import { type TimelineItem, timelineItems } from '../../lib/timeline/grouping';
import type { HeaderText } from '../../lib/timeline/header';
import { mentionContext } from '../../lib/timeline/links';
import { memberName } from '../../lib/timeline/names';
import { tickFor } from '../../lib/timeline/ticks';
import { useLocale } from '../common/LocaleContext';
import { useChat, useMessaging } from './ChatContext';
import { MessageBubble } from './MessageBubble';
import { useNow } from './useNow';
import { VirtualList, type VirtualListHandle } from './VirtualList';

type Row = { type: 'banner'; key: string; banner: HeaderText } | TimelineItem;

const estimates: Record<Row['type'], number> = { banner: 72, day: 40, message: 56, album: 180 };

export interface TimelineActions {
  menu(message: Message, opener: HTMLElement, at: { x: number; y: number }): void;
  reply(message: Message, from: HTMLElement): void;
  react(message: Message, emoji: string): void;
  retry(message: Message): void;
}

/** The open conversation's messages, virtualised, with the encryption notice at the top of the thread. */
export function ChatTimeline({
  conversation,
  folded,
  query,
  banner,
  actions,
  handle,
}: {
  conversation: Conversation;
  folded: FoldedTimeline;
  query: string | null;
  banner: HeaderText | null;
  actions: TimelineActions;
  handle: Ref<VirtualListHandle>;
}) {
  const { t, lang } = useLocale();
  const chat = useChat();
  const { store } = chat;
  const retryFrames = useMessaging((s) => s.retryFrames);
  const now = useNow();
  const userId = chat.session.user.id;

  const rows = useMemo<Row[]>(() => {
    const items = timelineItems(folded.visible, { conversation, userId, now, locale: lang, topic: '', query });
    return banner ? [{ type: 'banner', key: 'banner', banner }, ...items] : items;
  }, [folded, conversation, userId, now, lang, query, banner]);
  const byId = useMemo(() => new Map(folded.visible.map((m) => [m.id, m])), [folded]);
  const mentions = useMemo(() => mentionContext(conversation, chat.session.user.username ?? ''), [conversation, chat.session.user.username]);

  const bubble = (message: Message, clusterStart: boolean, showSender: boolean) => (
    <MessageBubble
      message={message}
      own={message.sender_id === userId}
      clusterStart={clusterStart}
      sender={showSender ? memberName(conversation, message.sender_id) : null}
      tick={tickFor(message, conversation, userId)}
      reactions={aggregateReactions(folded.reactions.get(message.id) ?? new Map(), userId)}
      retry={canRetry(message, userId, retryFrames, now)}
      quoted={message.reply_to ? byId.get(message.reply_to) : undefined}
      mentions={mentions}
      onMenu={(opener, at) => actions.menu(message, opener, at)}
      onReply={(from) => actions.reply(message, from)}
      onReact={(emoji) => actions.react(message, emoji)}
      onRetry={() => actions.retry(message)}
    />
  );

  const render = (row: Row) => {
    if (row.type === 'banner') {
      const text = 'key' in row.banner ? t(row.banner.key) + row.banner.suffix : row.banner.text;
      return (
        <p className="thread-banner" data-banner="encryption">
          {text}
        </p>
      );
    }
    if (row.type === 'day') {
      return (
        <p className="day-separator" role="separator">
          <span>{row.label}</span>
        </p>
      );
    }
    if (row.type === 'album') {
      const own = row.messages[0]!.sender_id === userId;
      const odd = row.messages.length % 2 === 1;
      return (
        <div className={`album${own ? ' album--own' : ''}${odd ? ' album--odd' : ''}`} data-album={row.messages.length}>
          {row.messages.map((m, index) => bubble(m, index === 0 && row.clusterStart, index === 0 && row.showSender))}
        </div>
      );
    }
    return bubble(row.message, row.clusterStart, row.showSender);
  };

  const loadOlder = useCallback(() => void store.loadMore(), [store]);
  return (
    <VirtualList
      items={rows}
      keyOf={keyOf}
      estimate={(row) => estimates[row.type]}
      render={render}
      onNearTop={loadOlder}
      label={t('chat.timeline')}
      handle={handle}
    />
  );
}

function keyOf(row: Row): string {
  return row.key;
}
