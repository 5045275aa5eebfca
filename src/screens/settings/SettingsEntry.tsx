import { lazy, Suspense, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import type { Session } from '../../lib/session/record';
import { useLocale } from '../common/LocaleContext';
import './settings.css';

const Settings = lazy(() => import('./Settings'));

/** The main screen's way into Settings; focus comes back to it when the panel closes. */
export function SettingsEntry({ session }: { session: Session }) {
  const { t } = useLocale();
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);

  const close = () => {
    setOpen(false);
    button.current?.focus();
  };

  return (
    <>
      <button ref={button} type="button" className="button settings-entry" aria-haspopup="dialog" aria-expanded={open} onClick={() => setOpen(true)} data-entry="settings">
        {t('settings.title')}
      </button>
      {/* A dialog of the whole page, not of the section that holds the entry. */}
      {open &&
        createPortal(
          <Suspense fallback={null}>
            <Settings session={session} onClose={close} />
          </Suspense>,
          document.body,
        )}
    </>
  );
}
