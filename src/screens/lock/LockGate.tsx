import { useEffect, useId, useRef, useState, type FormEvent } from 'react';
import { lockDue, lockoutRemaining, markUnlocked, noteHidden, verifyPin } from '../../lib/applock/lock';
import { lockoutSuffix } from '../../lib/applock/lockout';
import { useLocale } from '../common/LocaleContext';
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
  const [pin, setPin] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => field.current?.focus(), []);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || pin.length < 4) return;
    setBusy(true);
    const ok = await verifyPin(pin);
    setBusy(false);
    if (ok) {
      markUnlocked();
      onUnlock();
      return;
    }
    setPin('');
    setError(t('lock.wrong') + lockoutSuffix(lockoutRemaining()));
    field.current?.focus();
  };

  return (
    <div className="lock" role="dialog" aria-modal="true" aria-labelledby={`${id}-title`} data-screen="lock">
      <form className="lock__panel" onSubmit={(event) => void submit(event)} aria-busy={busy}>
        <img className="lock__mark" src="/icons/tavu.svg" alt="" width={56} height={56} />
        <h1 id={`${id}-title`} className="lock__title">
          Tavu
        </h1>
        <label htmlFor={`${id}-pin`} className="lock__text">
          {t('lock.unlock')}
        </label>
        <input
          ref={field}
          id={`${id}-pin`}
          className="lock__pin"
          name="pin"
          type="password"
          inputMode="numeric"
          autoComplete="off"
          maxLength={8}
          placeholder={t('lock.pin')}
          value={pin}
          aria-invalid={error !== ''}
          aria-describedby={error !== '' ? `${id}-error` : undefined}
          onChange={(event) => setPin(event.target.value.replace(/\D/g, '').slice(0, 8))}
        />
        {error !== '' && (
          <p id={`${id}-error`} className="lock__error" role="alert">
            {error}
          </p>
        )}
        <button type="submit" className="button lock__button" disabled={busy || pin.length < 4}>
          {t('lock.unlock')}
        </button>
      </form>
    </div>
  );
}
