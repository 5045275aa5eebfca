import { useEffect, useState } from 'react';
import type { Notice } from '../../lib/messages/state';
import { useMessaging } from './ChatContext';

/** True while the notice's time has not run out; re-renders when it does. */
export function useShown(notice: Notice | null): boolean {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (notice === null) return;
    setNow(Date.now());
    const timer = setTimeout(() => setNow(Date.now()), Math.max(0, notice.until - Date.now()) + 20);
    return () => clearTimeout(timer);
  }, [notice]);
  return notice !== null && now < notice.until;
}

/** The short confirmation of an action, at the bottom of the screen. */
export function Toast() {
  const toast = useMessaging((s) => s.toast);
  const shown = useShown(toast);
  return (
    <div className="toast-region" role="status" aria-live="polite">
      {shown && toast && (
        <p className="toast" data-toast>
          {toast.message}
        </p>
      )}
    </div>
  );
}
