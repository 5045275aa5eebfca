import { useEffect, useId, useState } from 'react';
import { lockEnabled } from '../../lib/applock/lock';
import { useLocale } from '../common/LocaleContext';
import { PinField } from '../common/PinField';
import { usePinCheck } from '../common/usePinCheck';
import { chatTexts } from './chatTexts';
import { Dialog } from './Dialog';

/** Asks for the app-lock PIN before a locked chat or the locked-chat folder opens; with no PIN set it opens at once. */
export function PinPrompt({ text, onUnlock, onClose }: { text: string; onUnlock(): void; onClose(): void }) {
  const { t } = useLocale();
  const id = useId();
  const { pin, setPin, busy, error, ready, field, submit } = usePinCheck(onUnlock);

  const [enabled] = useState(lockEnabled);
  useEffect(() => {
    if (!enabled) onUnlock();
    // Decided once, when the prompt opens.
  }, []);
  if (!enabled) return null;

  return (
    <Dialog label={text} onClose={onClose} sheet="pin">
      <form className="pin-prompt" onSubmit={submit} aria-busy={busy}>
        <PinField
          ref={field}
          id={id}
          label={text}
          labelClassName="chat-dialog__text"
          className="chat-field__input pin-prompt__pin"
          value={pin}
          onChange={setPin}
          data-autofocus
          aria-invalid={error !== ''}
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
          <button type="submit" className="chat-button" disabled={!ready}>
            {t('lock.unlock')}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
