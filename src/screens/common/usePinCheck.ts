import { useRef, useState, type FormEvent } from 'react';
import { lockoutRemaining, verifyPin } from '../../lib/applock/lock';
import { lockoutSuffix } from '../../lib/applock/lockout';
import { useLocale } from './LocaleContext';

/** The state of a form that asks for the app-lock PIN: one check at a time; a wrong PIN clears the field, tells the lockout and focuses the field again. */
export function usePinCheck(onUnlock: () => void) {
  const { t } = useLocale();
  const [pin, setPin] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const field = useRef<HTMLInputElement>(null);
  const ready = !busy && pin.length >= 4;

  const check = async () => {
    setBusy(true);
    const ok = await verifyPin(pin);
    setBusy(false);
    if (ok) return onUnlock();
    setPin('');
    setError(t('lock.wrong') + lockoutSuffix(lockoutRemaining()));
    field.current?.focus();
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (ready) void check();
  };

  return { pin, setPin, busy, error, ready, field, submit };
}
