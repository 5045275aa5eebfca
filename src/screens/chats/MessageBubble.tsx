import type { KeyboardEvent, MouseEvent } from 'react';
import { galleryOf } from '../../lib/media/viewer';
import type { Message } from '../../lib/messages/message';
import { previewText } from '../../lib/messages/preview';
import type { ReactionChip } from '../../lib/messages/reactions';
import { bodyView } from '../../lib/timeline/body';
import type { MentionContext } from '../../lib/timeline/links';
import { clockTime } from '../../lib/timeline/days';
import { type Tick, tickMark } from '../../lib/timeline/ticks';
import { useLocale } from '../common/LocaleContext';
import { MediaCard } from '../media/MediaCard';
import { useChat } from './ChatContext';
import { InlineText } from './InlineText';

function clock(iso: string): string {
  const at = Date.parse(iso);
  return Number.isNaN(at) ? '' : clockTime(at);
}

export interface BubbleProps {
  message: Message;
  own: boolean;
  clusterStart: boolean;
  /** The sender's name, shown at the start of a cluster in groups. */
  sender: string | null;
  tick: Tick | null;
  reactions: readonly ReactionChip[];
  retry: boolean;
  /** The message this one answers, when it is loaded. */
  quoted: Message | undefined;
  mentions: MentionContext | null;
  onMenu(opener: HTMLElement, at: { x: number; y: number }): void;
  onReply(from: HTMLElement): void;
  onReact(emoji: string): void;
  onRetry(): void;
}

const mediaKinds: ReadonlySet<string> = new Set(['image', 'video', 'audio', 'file', 'video_note']);

function Media({ message }: { message: Message }) {
  const { session, store } = useChat();
  return <MediaCard message={message} session={session} gallery={() => galleryOf(store.getState().messages[message.conversation_id] ?? [message])} />;
}

function Body({ message, mentions }: { message: Message; mentions: MentionContext | null }) {
  const view = bodyView(message);
  if (view.type === 'card' && mediaKinds.has(message.kind)) return <Media message={message} />;
  if (view.type === 'deleted') return <em className="msg__deleted">{view.text}</em>;
  if (view.type === 'encrypted') return <span className="msg__encrypted">{view.text}</span>;
  // Other cards and locations draw their own cards; until they exist the label stands in.
  if (view.type === 'card') return <span className="msg__card">{previewText(message.kind, message.body)}</span>;
  return (
    <span className={view.call ? 'msg__text msg__text--call' : 'msg__text'} dir="auto">
      <InlineText text={view.text} mentions={mentions} />
    </span>
  );
}

/** One message: sender, quote, body, time, delivery mark, retry and reactions. */
export function MessageBubble(props: BubbleProps) {
  const { t } = useLocale();
  const { message, own, tick } = props;
  const mark = tick ? tickMark(tick) : null;
  const contextMenu = (event: MouseEvent<HTMLElement>) => {
    event.preventDefault();
    props.onMenu(event.currentTarget, { x: event.clientX, y: event.clientY });
  };
  const keyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === 'Enter' || event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey)) {
      event.preventDefault();
      const box = event.currentTarget.getBoundingClientRect();
      props.onMenu(event.currentTarget, { x: box.left + 16, y: box.bottom - 8 });
    }
  };
  return (
    <div className={`msg-line${own ? ' msg-line--own' : ''}${props.clusterStart ? ' msg-line--start' : ''}`}>
      <div
        className={`msg${own ? ' msg--own' : ''}`}
        tabIndex={0}
        data-message-id={message.id}
        data-status={tick ?? undefined}
        data-kind={message.kind}
        onContextMenu={contextMenu}
        onKeyDown={keyDown}
        onDoubleClick={(event) => props.onReply(event.currentTarget)}
      >
        {props.sender !== null && <span className="msg__sender">{props.sender}</span>}
        {props.quoted && (
          <span className="msg__quote" data-quote={props.quoted.id}>
            {previewText(props.quoted.kind, props.quoted.body, { deleted: !!props.quoted.deleted_at })}
          </span>
        )}
        <Body message={message} mentions={props.mentions} />
        <span className="msg__meta">
          {message.expires_at && !message.deleted_at && (
            <span aria-hidden="true" data-mark="expires">
              ⏳
            </span>
          )}
          {message.edited && !message.deleted_at && <span className="msg__edited">{t('chat.edited')}</span>}
          <time dateTime={message.created_at}>{clock(message.created_at)}</time>
          {mark && (
            <span
              className={`msg__tick${mark.highlighted ? ' msg__tick--read' : ''}${tick === 'failed' ? ' msg__tick--failed' : ''}`}
              data-tick={tick}
              role={mark.labelKey ? 'img' : undefined}
              aria-label={mark.labelKey ? t(mark.labelKey) : undefined}
              title={mark.labelKey ? t(mark.labelKey) : undefined}
            >
              {mark.glyph}
            </span>
          )}
        </span>
        {props.retry && (
          <button type="button" className="msg__retry" onClick={props.onRetry} data-action="retry">
            {t('message.retry')}
          </button>
        )}
      </div>
      {props.reactions.length > 0 && (
        <div className="msg__reactions" data-reactions={message.id}>
          {props.reactions.map((chip) => (
            <button key={chip.emoji} type="button" className="reaction" aria-pressed={chip.mine} onClick={() => props.onReact(chip.emoji)} data-reaction={chip.emoji}>
              {chip.emoji} {chip.count}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
