import { useEffect, useId, useState } from 'react';
import { lockDue, markUnlocked, noteHidden } from '../../lib/applock/lock';
import { useLocale } from '../common/LocaleContext';
import { PinField } from '../common/PinField';
import { usePinCheck } from '../common/usePinCheck';
import './lock.css';

/** Covers the application until the PIN is entered: at start and after the tab was away long enough. */
export default function LockGate() {
  const [locked, setLocked] = useState(() => lockDue());

  useEffect(() => {
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') noteHidden();
      else if (lockDue()) setLocked(true);
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => document.removeEventListener('visibilitychange', onVisibility);
  }, []);

  if (!locked) return null;
  return <LockScreen onUnlock={() => setLocked(false)} />;
}

function LockScreen({ onUnlock }: { onUnlock: () => void }) {
  const { t } = useLocale();
  const id = useId();
  const { pin, setPin, busy, error, ready, field, submit } = usePinCheck(() => {
    markUnlocked();
    onUnlock();
  });

  useEffect(() => field.current?.focus(), []);

  return (
    <div className="lock" role="dialog" aria-modal="true" aria-labelledby={`${id}-title`} data-screen="lock">
      <form className="lock__panel" onSubmit={submit} aria-busy={busy}>
        <img className="lock__mark" src="/icons/tavu.svg" alt="" width={56} height={56} />
        <h1 id={`${id}-title`} className="lock__title">
          Tavu
        </h1>
        <PinField
          ref={field}
          id={`${id}-pin`}
          label={t('lock.unlock')}
          labelClassName="lock__text"
          className="lock__pin"
          value={pin}
          onChange={setPin}
          aria-invalid={error !== ''}
          aria-describedby={error !== '' ? `${id}-error` : undefined}
        />
        {error !== '' && (
          <p id={`${id}-error`} className="lock__error" role="alert">
            {error}
          </p>
        )}
        <button type="submit" className="button lock__button" disabled={!ready}>
          {t('lock.unlock')}
        </button>
      </form>
    </div>
  );
}
