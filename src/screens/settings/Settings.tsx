import { useEffect, useId, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { lockEnabled } from '../../lib/applock/lock';
import type { Session } from '../../lib/session/record';
import { useLocale } from '../common/LocaleContext';
import { AppLockSection } from './AppLockSection';
import { DeviceLinkSection } from './DeviceLinkSection';
import { PasskeySection } from './PasskeySection';
import { PasswordSection } from './PasswordSection';
import { PrivacySection } from './PrivacySection';
import { ReglockSection } from './ReglockSection';
import { trapTab } from './focusTrap';

/** The settings panel: a modal dialog over the main screen, closed by its button, Escape or a click beside it. */
export default function Settings({ session, onClose }: { session: Session; onClose: () => void }) {
  const { t } = useLocale();
  const id = useId();
  const panel = useRef<HTMLDivElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  const [lockOn, setLockOn] = useState(lockEnabled);

  useEffect(() => {
    closeButton.current?.focus();
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape') {
      event.stopPropagation();
      onClose();
    } else if (event.key === 'Tab' && panel.current !== null) {
      trapTab(event, panel.current);
    }
  };

  const onBackdrop = (event: MouseEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget) onClose();
  };

  return (
    <div className="settings" onMouseDown={onBackdrop}>
      <div
        ref={panel}
        className="settings__panel"
        role="dialog"
        aria-modal="true"
        aria-labelledby={`${id}-title`}
        data-screen="settings"
        onKeyDown={onKeyDown}
      >
        <header className="settings__header">
          <h2 id={`${id}-title`} className="settings__title">
            {t('settings.title')}
          </h2>
          <button ref={closeButton} type="button" className="icon-button" aria-label={t('settings.close')} onClick={onClose}>
            <svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true" focusable="false">
              <path d="M6 6l12 12M18 6L6 18" stroke="currentColor" strokeWidth="2" strokeLinecap="round" fill="none" />
            </svg>
          </button>
        </header>
        <div className="settings__body">
          <PrivacySection session={session} />
          <AppLockSection enabled={lockOn} onEnabledChange={setLockOn} />
          {session.user.credentials_set !== false && <PasswordSection session={session} />}
          <ReglockSection session={session} />
          <PasskeySection session={session} />
          <DeviceLinkSection session={session} lockOn={lockOn} />
        </div>
      </div>
    </div>
  );
}
