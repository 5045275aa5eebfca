import { useEffect, useId, useState, type FormEvent } from 'react';
import { lockEnabled, lockoutRemaining, verifyPin } from '../../lib/applock/lock';
import { lockoutSuffix } from '../../lib/applock/lockout';
import { useLocale } from '../common/LocaleContext';
import { chatTexts } from './chatTexts';
import { Dialog } from './Dialog';

/** Asks for the app-lock PIN before a locked chat or the locked-chat folder opens; with no PIN set it opens at once. */
export function PinPrompt({ text, onUnlock, onClose }: { text: string; onUnlock(): void; onClose(): void }) {
  const { t } = useLocale();
  const id = useId();
  const [pin, setPin] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');

  const [enabled] = useState(lockEnabled);
  useEffect(() => {
    if (!enabled) onUnlock();
    // Decided once, when the prompt opens.
  }, []);
  if (!enabled) return null;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || pin.length < 4) return;
    setBusy(true);
    const ok = await verifyPin(pin);
    setBusy(false);
    if (ok) return onUnlock();
    setPin('');
    setError(t('lock.wrong') + lockoutSuffix(lockoutRemaining()));
  };

  return (
    <Dialog label={text} onClose={onClose} sheet="pin">
      <form className="pin-prompt" onSubmit={(event) => void submit(event)} aria-busy={busy}>
        <label htmlFor={id} className="chat-dialog__text">
          {text}
        </label>
        <input
          id={id}
          className="chat-field__input pin-prompt__pin"
          name="pin"
          type="password"
          inputMode="numeric"
          autoComplete="off"
          maxLength={8}
          placeholder={t('lock.pin')}
          value={pin}
          data-autofocus
          aria-invalid={error !== ''}
          onChange={(event) => setPin(event.target.value.replace(/\D/g, '').slice(0, 8))}
        />
        {error !== '' && (
          <p className="chat-dialog__error" role="alert">
            {error}
          </p>
        )}
        <div className="chat-dialog__actions">
          <button type="button" className="chat-button chat-button--quiet" onClick={onClose}>
            {chatTexts.cancel}
          </button>
          <button type="submit" className="chat-button" disabled={busy || pin.length < 4}>
            {t('lock.unlock')}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
