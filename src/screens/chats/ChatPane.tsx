import { timelineTexts } from '../../lib/timeline/texts';
import { useMessaging } from './ChatContext';
import { ChatView } from './ChatView';

/** The right-hand pane: the open conversation, or the welcome text with its three ways on. */
export function ChatPane({ onNewChat, onPeople, onSettings }: { onNewChat(): void; onPeople(): void; onSettings(): void }) {
  const openId = useMessaging((s) => s.openConversationId);
  const conversations = useMessaging((s) => s.conversations);
  const conversation = openId === null ? undefined : conversations.find((c) => c.id === openId);
  if (conversation) return <ChatView key={conversation.id} conversation={conversation} />;
  return (
    <section className="empty-pane" data-pane="empty">
      <img className="empty-pane__mark" src="/icons/tavu.svg" alt="" width={84} height={84} />
      <h2 className="empty-pane__title">{timelineTexts.emptyTitle}</h2>
      <p className="empty-pane__text">{timelineTexts.emptyText}</p>
      <div className="empty-pane__actions">
        <button type="button" className="chat-button" onClick={onNewChat} data-action="new-chat">
          {timelineTexts.newChat}
        </button>
        <button type="button" className="chat-button chat-button--quiet" onClick={onPeople} data-action="people">
          {timelineTexts.people}
        </button>
        <button type="button" className="chat-button chat-button--quiet" onClick={onSettings} data-action="settings">
          {timelineTexts.settings}
        </button>
      </div>
    </section>
  );
}
