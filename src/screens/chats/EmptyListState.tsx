import type { EmptyList } from '../../lib/conversations/emptyList';
import { conversationTexts } from '../../lib/conversations/texts';
import { useLocale } from '../common/LocaleContext';

/** What an empty view of the list says, with the one button that leads out of it. */
export function EmptyListState({ state, onShowAll, onClearSearch, onShowRequests }: { state: EmptyList; onShowAll(): void; onClearSearch(): void; onShowRequests(): void }) {
  const { t } = useLocale();
  if (state.kind === 'none') return null;
  if (state.kind === 'loading') {
    return (
      <div className="list-state" role="status" data-list-state="loading">
        <div className="spinner" aria-hidden="true" />
        <span className="visually-hidden">{t('chat.loading')}</span>
      </div>
    );
  }
  if (state.kind === 'noChats') {
    return (
      <p className="list-state" data-list-state="empty">
        {t('list.empty')}
      </p>
    );
  }
  const [kind, text, hint, action, onAction] =
    state.kind === 'noMatch'
      ? (['no-match', t('list.noMatch', { query: state.query }), null, t('list.clearSearch'), onClearSearch] as const)
      : state.kind === 'requestsWaiting'
        ? ([
            'requests',
            state.count === 1 ? t('list.oneRequest') : t('list.manyRequests', { count: state.count }),
            t('list.requestHint', { requests: conversationTexts.requests }),
            t('list.showRequests'),
            onShowRequests,
          ] as const)
        : (['view-empty', t(state.textKey), null, t('list.showAll'), onShowAll] as const);
  return (
    <div className="list-state list-state--action" role="status" data-list-state={kind}>
      <p className="list-state__text">{text}</p>
      {hint !== null && <p className="list-state__hint">{hint}</p>}
      <button type="button" className="chat-button chat-button--small" onClick={onAction} data-action={`list-state-${kind}`}>
        {action}
      </button>
    </div>
  );
}
