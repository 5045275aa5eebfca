import { useEffect } from 'react';
import type { Session } from '../../lib/session/record';
import { sessionStore } from '../../lib/session/store';
import { LangSelect } from '../common/LangSelect';
import { useLocale } from '../common/LocaleContext';
import { Placeholder } from '../common/Placeholder';
import { SettingsEntry } from '../settings/SettingsEntry';
import { OfflineBanner } from './OfflineBanner';
import { useMessagingConnection } from './useMessagingConnection';
import { useKeyDuties } from './useKeyDuties';

const refreshEveryMs = 10 * 60_000;

/** The main screen; for now it keeps the session fresh, runs the key duties and offers sign-out. */
export default function Shell({ session }: { session: Session }) {
  const { t } = useLocale();
  useEffect(() => {
    const timer = setInterval(() => void sessionStore.refresh(), refreshEveryMs);
    return () => clearInterval(timer);
  }, [session.device_id]);
  const notice = useKeyDuties(session);
  const status = useMessagingConnection(session);
  const name = session.user.display_name || session.user.username;
  return (
    <Placeholder screen="shell" text={t('placeholder.shell', { name })}>
      <OfflineBanner status={status} />
      {notice !== null && (
        <p className="placeholder__text" role="status" data-notice="keys">
          {notice}
        </p>
      )}
      <LangSelect />
      <SettingsEntry session={session} />
      <button type="button" className="button" onClick={() => void sessionStore.logout()}>
        {t('placeholder.signOut')}
      </button>
    </Placeholder>
  );
}
