import { useEffect, useRef, useState } from 'react';
import type { CallController } from '../../lib/calls/controller';
import { type CallRecord, callRecordsOf, historyTexts, isBadOutcome, statusLabel } from '../../lib/calls/history';
import { defaultPeerColor } from '../../lib/calls/records';
import { rowTime } from '../../lib/conversations/row';
import { useLocale } from '../common/LocaleContext';
import { Avatar } from '../chats/Avatar';
import { useNow } from '../chats/useNow';
import './calls.css';

/** The call history: read on open, on a new session, and whenever a call ends while it is shown. */
export function CallsScreen({ history, calls, sessionKey, callBack }: { history: () => Promise<unknown>; calls: CallController; sessionKey: string; callBack(record: CallRecord): void }) {
  const { lang } = useLocale();
  const now = useNow();
  const [records, setRecords] = useState<CallRecord[]>([]);
  const latest = useRef(history);
  latest.current = history;

  useEffect(() => {
    let live = true;
    const load = () =>
      void latest
        .current()
        .then((answer) => {
          if (live) setRecords(callRecordsOf(answer));
        })
        .catch(() => undefined);
    load();
    let wasInCall = calls.inCall();
    const stop = calls.store.subscribe(() => {
      const inCall = calls.inCall();
      if (wasInCall && !inCall) load();
      wasInCall = inCall;
    });
    return () => {
      live = false;
      stop();
    };
  }, [calls, sessionKey]);

  return (
    <section className="calls" data-screen="calls" aria-labelledby="calls-title">
      <h2 id="calls-title" className="calls__title">
        {historyTexts.title}
      </h2>
      {records.length === 0 ? (
        <div className="list-state list-state--action" data-list-state="no-calls">
          <p className="list-state__text">{historyTexts.empty}</p>
          <p className="list-state__hint">{historyTexts.emptyHint}</p>
        </div>
      ) : (
        <ul className="calls__list" aria-labelledby="calls-title">
          {records.map((record) => {
            const name = record.peer?.display_name || historyTexts.someone;
            return (
              <li key={record.id}>
                <button type="button" className="conv-row" onClick={() => callBack(record)} data-call-record={record.id} data-status={record.status}>
                  <Avatar name={name} colour={record.peer?.avatar_color || defaultPeerColor} />
                  <span className="conv-row__main">
                    <span className="conv-row__line">
                      <span className="conv-row__name calls__name" data-bad={isBadOutcome(record.status)} dir="auto">
                        {name}
                      </span>
                      <span className="conv-row__time">{rowTime(record.created_at, now, lang)}</span>
                    </span>
                    <span className="conv-row__line">
                      <span className="conv-row__preview">{`${record.media === 'video' ? historyTexts.video : historyTexts.voice} · ${statusLabel(record)}`}</span>
                      <MediaIcon media={record.media} />
                    </span>
                  </span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

function MediaIcon({ media }: { media: CallRecord['media'] }) {
  return (
    <svg className="calls__icon" viewBox="0 0 24 24" width="18" height="18" aria-hidden="true" data-icon={media}>
      {media === 'video' ? (
        <path fill="currentColor" d="M17 10.5V7a1 1 0 0 0-1-1H4a1 1 0 0 0-1 1v10a1 1 0 0 0 1 1h12a1 1 0 0 0 1-1v-3.5l4 4v-11z" />
      ) : (
        <path fill="currentColor" d="M6.6 10.8a15.1 15.1 0 0 0 6.6 6.6l2.2-2.2a1 1 0 0 1 1-.25 11.4 11.4 0 0 0 3.6.57 1 1 0 0 1 1 1V20a1 1 0 0 1-1 1A17 17 0 0 1 3 4a1 1 0 0 1 1-1h3.5a1 1 0 0 1 1 1c0 1.25.2 2.45.57 3.57a1 1 0 0 1-.25 1z" />
      )}
    </svg>
  );
}
