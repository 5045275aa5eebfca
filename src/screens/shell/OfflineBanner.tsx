import { useEffect, useState } from 'react';
import type { RealtimeStatus } from '../../lib/realtime/client';
import { useLocale } from '../common/LocaleContext';
import './offlineBanner.css';

/** How long the page must be visible without a connection before the banner shows. */
export const offlineBannerDelayMs = 5_000;

function pageVisible(): boolean {
  return document.visibilityState === 'visible';
}

/**
 * True once the page has been visible for the delay without a connection; false at once when the
 * connection opens or the page is hidden. Flapping between "connecting" and "closed" does not restart the wait.
 */
function useOfflineNotice(connected: boolean): boolean {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    setShown(false);
    if (connected) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const restart = () => {
      clearTimeout(timer);
      setShown(false);
      if (pageVisible()) timer = setTimeout(() => setShown(true), offlineBannerDelayMs);
    };
    restart();
    document.addEventListener('visibilitychange', restart);
    return () => {
      clearTimeout(timer);
      document.removeEventListener('visibilitychange', restart);
    };
  }, [connected]);
  return shown;
}

/** The main screen's offline banner. The live region stays mounted so that screen readers announce the text when it appears. */
export function OfflineBanner({ status }: { status: RealtimeStatus }) {
  const { t } = useLocale();
  const shown = useOfflineNotice(status === 'open');
  return (
    <div role="status" aria-live="polite" className="offline-banner">
      {shown && <p className="offline-banner__text">{t('shell.offline')}</p>}
    </div>
  );
}
