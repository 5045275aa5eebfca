import type { Conversation } from '../../lib/messages/conversation';
import type { HeaderText } from '../../lib/timeline/header';
import type { CallMedia } from '../../lib/calls/records';
import { callTexts } from '../../lib/calls/texts';
import { timelineTexts } from '../../lib/timeline/texts';
import { useLocale } from '../common/LocaleContext';
import { Avatar } from './Avatar';

/** The open conversation's header: back (narrow windows), title and subtitle, search and the menu. */
export function ChatHeader({
  conversation,
  title,
  subtitle,
  online = false,
  searching,
  onBack,
  onSearch,
  onMenu,
  onCall,
}: {
  conversation: Conversation;
  title: string;
  subtitle: HeaderText | null;
  /** The peer is online: the avatar carries a mark. */
  online?: boolean;
  searching: boolean;
  onBack(): void;
  onSearch(): void;
  onMenu(opener: HTMLElement): void;
  /** Present where the conversation can be called. */
  onCall?: ((media: CallMedia) => void) | undefined;
}) {
  const { t } = useLocale();
  const sub = subtitle === null ? '' : 'key' in subtitle ? t(subtitle.key) + subtitle.suffix : subtitle.text;
  return (
    <header className="chat-header">
      <button type="button" className="icon-button chat-header__back" aria-label={t('chat.back')} title={t('chat.back')} onClick={onBack} data-action="back">
        <svg viewBox="0 0 24 24" width="22" height="22" aria-hidden="true">
          <path fill="currentColor" d="M15.4 5.4 14 4l-8 8 8 8 1.4-1.4L8.8 12z" />
        </svg>
      </button>
      <span className="chat-header__avatar" data-online={online}>
        <Avatar name={title} colour={conversation.peer?.avatar_color} size={40} />
      </span>
      <div className="chat-header__names">
        <h2 className="chat-header__title" dir="auto" data-chat-title>
          {title}
        </h2>
        {sub !== '' && (
          <p className="chat-header__subtitle" data-chat-subtitle>
            {sub}
          </p>
        )}
      </div>
      {onCall && (
        <>
          <button type="button" className="icon-button" aria-label={callTexts.videoCall} title={callTexts.videoCall} onClick={() => onCall('video')} data-action="video-call">
            <svg viewBox="0 0 24 24" width="22" height="22" aria-hidden="true">
              <path fill="currentColor" d="M17 10.5V7a1 1 0 0 0-1-1H4a1 1 0 0 0-1 1v10a1 1 0 0 0 1 1h12a1 1 0 0 0 1-1v-3.5l4 4v-11z" />
            </svg>
          </button>
          <button type="button" className="icon-button" aria-label={callTexts.voiceCall} title={callTexts.voiceCall} onClick={() => onCall('audio')} data-action="voice-call">
            <svg viewBox="0 0 24 24" width="22" height="22" aria-hidden="true">
              <path fill="currentColor" d="M6.6 10.8a15.1 15.1 0 0 0 6.6 6.6l2.2-2.2a1 1 0 0 1 1-.25 11.4 11.4 0 0 0 3.6.57 1 1 0 0 1 1 1V20a1 1 0 0 1-1 1A17 17 0 0 1 3 4a1 1 0 0 1 1-1h3.5a1 1 0 0 1 1 1c0 1.25.2 2.45.57 3.57a1 1 0 0 1-.25 1z" />
            </svg>
          </button>
        </>
      )}
      <button
        type="button"
        className="icon-button"
        aria-label={timelineTexts.searchInChat}
        title={timelineTexts.searchInChat}
        aria-pressed={searching}
        onClick={onSearch}
        data-action="chat-search"
      >
        <svg viewBox="0 0 24 24" width="22" height="22" aria-hidden="true">
          <path fill="currentColor" d="M15.5 14h-.8l-.3-.3A6.5 6.5 0 1 0 14 15.5l.3.3v.8l5 5 1.5-1.5zm-6 0a4.5 4.5 0 1 1 0-9 4.5 4.5 0 0 1 0 9z" />
        </svg>
      </button>
      <button
        type="button"
        className="icon-button"
        aria-label={timelineTexts.chatMenu}
        title={timelineTexts.chatMenu}
        aria-haspopup="menu"
        onClick={(event) => onMenu(event.currentTarget)}
        data-action="chat-menu"
      >
        <svg viewBox="0 0 24 24" width="22" height="22" aria-hidden="true">
          <path fill="currentColor" d="M12 8a2 2 0 1 0 0-4 2 2 0 0 0 0 4zm0 2a2 2 0 1 0 0 4 2 2 0 0 0 0-4zm0 6a2 2 0 1 0 0 4 2 2 0 0 0 0-4z" />
        </svg>
      </button>
    </header>
  );
}
