import { useMessaging } from './ChatContext';
import { useShown } from './Toast';

/** The notice banner at the top of the main screen (failures of sends, limits). */
export function NoticeBanner() {
  const flood = useMessaging((s) => s.flood);
  const shown = useShown(flood);
  return (
    <div role="status" aria-live="polite" className="notice-banner" data-banner="notice">
      {shown && flood && <p className="notice">{flood.message}</p>}
    </div>
  );
}
