import { useId, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { clearLock, lockoutRemaining, setPin, verifyPin } from '../../lib/applock/lock';
import { lockoutSuffix } from '../../lib/applock/lockout';
import { errorText } from '../../lib/api/errors';
import { useLocale } from '../common/LocaleContext';
import { PinInput } from './PinInput';
import { settingsTexts } from './settingsTexts';
import type { Status } from './StatusLine';

interface FormProps {
  onStatus: (status: Status | null) => void;
  onCancel: () => void;
}

function wrongPinText(): string {
  return settingsTexts.lockWrongPin + lockoutSuffix(lockoutRemaining());
}

/** Turning the lock off asks for the current PIN first. */
export function DisableLockForm({ onStatus, onCancel, onDisabled }: FormProps & { onDisabled: () => void }) {
  const { t } = useLocale();
  const id = useId();
  const [pin, setPinEntry] = useState('');
  const [busy, setBusy] = useState(false);
  const field = useRef<HTMLInputElement>(null);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || pin.length < 4) return;
    setBusy(true);
    onStatus(null);
    if (await verifyPin(pin)) {
      clearLock();
      onDisabled();
      return;
    }
    setBusy(false);
    setPinEntry('');
    onStatus({ text: wrongPinText(), error: true });
    field.current?.focus();
  };

  return (
    <PinForm
      title={settingsTexts.lockDisablePrompt}
      busy={busy}
      onSubmit={submit}
      actions={
        <>
          <button type="submit" className="button settings-button settings-button--danger" disabled={busy || pin.length < 4}>
            {t('lock.disable')}
          </button>
          <CancelButton onCancel={onCancel} disabled={busy} />
        </>
      }
    >
      <PinInput id={`${id}-current`} name="current" label={t('lock.current')} value={pin} onChange={setPinEntry} autoFocus inputRef={field} />
    </PinForm>
  );
}

/** Changing the PIN checks the current one, then stores the new one under a fresh salt. */
export function ChangePinForm({ onStatus, onCancel, onChanged }: FormProps & { onChanged: () => void }) {
  const { t } = useLocale();
  const id = useId();
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [confirm, setConfirm] = useState('');
  const [busy, setBusy] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const ready = !busy && current.length >= 4 && next.length >= 4 && next === confirm;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!ready) return;
    setBusy(true);
    onStatus(null);
    if (!(await verifyPin(current))) {
      setBusy(false);
      setCurrent('');
      onStatus({ text: wrongPinText(), error: true });
      field.current?.focus();
      return;
    }
    try {
      await setPin(next);
      onChanged();
    } catch (error) {
      setBusy(false);
      onStatus({ text: errorText(error, settingsTexts.lockWrongPin), error: true });
    }
  };

  return (
    <PinForm
      title={t('lock.change')}
      busy={busy}
      onSubmit={submit}
      actions={
        <>
          <button type="submit" className="button settings-button" disabled={!ready}>
            {t('lock.save')}
          </button>
          <CancelButton onCancel={onCancel} disabled={busy} />
        </>
      }
    >
      <PinInput id={`${id}-current`} name="current" label={t('lock.current')} value={current} onChange={setCurrent} autoFocus inputRef={field} />
      <div className="settings-form__pair">
        <PinInput id={`${id}-new`} name="new" label={t('lock.new')} value={next} onChange={setNext} />
        <PinInput id={`${id}-confirm`} name="confirm" label={t('lock.confirm')} value={confirm} onChange={setConfirm} />
      </div>
    </PinForm>
  );
}

interface PinFormProps {
  title: string;
  busy: boolean;
  onSubmit: (event: FormEvent) => Promise<void>;
  actions: ReactNode;
  children: ReactNode;
}

function PinForm({ title, busy, onSubmit, actions, children }: PinFormProps) {
  const id = useId();
  return (
    <form className="settings-form settings-form--inset" aria-labelledby={id} aria-busy={busy} onSubmit={(event) => void onSubmit(event)}>
      <p id={id} className="settings-form__title">
        {title}
      </p>
      {children}
      <div className="settings-form__actions">{actions}</div>
    </form>
  );
}

function CancelButton({ onCancel, disabled }: { onCancel: () => void; disabled: boolean }) {
  const { t } = useLocale();
  return (
    <button type="button" className="button settings-button settings-button--quiet" onClick={onCancel} disabled={disabled}>
      {t('settings.cancel')}
    </button>
  );
}
