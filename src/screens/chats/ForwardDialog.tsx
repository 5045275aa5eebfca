import { rowName } from '../../lib/conversations/row';
import type { Message } from '../../lib/messages/message';
import { forward } from '../../lib/timeline/actions';
import { timelineTexts } from '../../lib/timeline/texts';
import { useLocale } from '../common/LocaleContext';
import { useChat, useMessaging } from './ChatContext';
import { chatTexts } from './chatTexts';
import { Dialog } from './Dialog';

/** Picks the non-archived conversation a message is forwarded to. */
export function ForwardDialog({ message, onClose }: { message: Message; onClose(): void }) {
  const { t } = useLocale();
  const chat = useChat();
  const { store } = chat;
  const conversations = useMessaging((s) => s.conversations);
  const targets = conversations.filter((c) => c.archived !== true);
  return (
    <Dialog label={timelineTexts.forward} onClose={onClose} sheet="forward">
      <h2 className="chat-dialog__title">{timelineTexts.forward}</h2>
      <ul className="found__list">
        {targets.map((c, index) => (
          <li key={c.id} className="found__row">
            <button
              type="button"
              className="found__pick"
              data-forward-to={c.id}
              data-autofocus={index === 0 ? true : undefined}
              onClick={() => {
                onClose();
                void forward(store, chat.session, message, c.id);
              }}
            >
              {rowName(c)}
            </button>
          </li>
        ))}
      </ul>
      {targets.length === 0 && <p className="chat-dialog__text">{t('list.empty')}</p>}
      <div className="chat-dialog__actions">
        <button type="button" className="chat-button chat-button--quiet" onClick={onClose}>
          {chatTexts.cancel}
        </button>
      </div>
    </Dialog>
  );
}
